#pragma once

// Include after Qt and GoogleTest headers: it brings Xlib's macros.
//
// An X server of the tests' own (Xvfb). These tests switch the keyboard layout and press keys for the whole
// server, which would disturb other tests sharing the session's X server.

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QThread>

#include <X11/Xlib.h>

class PrivateXServer {
public:
    PrivateXServer() {
        m_process.setProgram(QStringLiteral("Xvfb"));
        // Xvfb picks a free display and writes its number to standard output once it accepts clients.
        m_process.setArguments({QStringLiteral("-displayfd"), QStringLiteral("1"),
                                QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                                QStringLiteral("0"), QStringLiteral("640x480x24")});
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        if (!m_process.waitForStarted(10000)) {
            m_error = QStringLiteral("Xvfb did not start: ") + m_process.errorString();
            return;
        }
        QByteArray output;
        while (!output.contains('\n') && m_process.waitForReadyRead(10000))
            output += m_process.readAllStandardOutput();
        bool ok = false;
        const int number = output.trimmed().toInt(&ok);
        if (!ok) {
            m_error = QStringLiteral("Xvfb gave no display: ") +
                      QString::fromLocal8Bit(m_process.readAllStandardError());
            return;
        }
        m_displayName = QByteArray(":") + QByteArray::number(number);
    }

    ~PrivateXServer() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    bool isRunning() const { return !m_displayName.isEmpty(); }
    const char* displayName() const { return m_displayName.constData(); }
    const QString& error() const { return m_error; }

    /// A new connection to this server; on a loaded machine a new server may refuse clients for a moment.
    Display* connect() const {
        QElapsedTimer timer;
        timer.start();
        Display* display = XOpenDisplay(displayName());
        while (!display && timer.elapsed() < 5000) {
            QThread::msleep(50);
            display = XOpenDisplay(displayName());
        }
        return display;
    }

    /// Runs setxkbmap with `arguments` on this server; whether it succeeded.
    bool setxkbmap(const QStringList& arguments) {
        QProcess tool;
        tool.start(QStringLiteral("setxkbmap"),
                   QStringList{QStringLiteral("-display"), QString::fromLatin1(m_displayName)} + arguments);
        return tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit &&
               tool.exitCode() == 0;
    }

private:
    QProcess m_process;
    QByteArray m_displayName;
    QString m_error;
};
