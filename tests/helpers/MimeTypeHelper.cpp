// Prints the content type that the MIME database of this process's environment (XDG_DATA_HOME and
// XDG_DATA_DIRS) gives each file named on the command line, one per line. The tests of the installed MIME
// type run it with a database of their own.

#include <QCoreApplication>
#include <QMimeDatabase>
#include <QTextStream>

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QTextStream out(stdout);
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i)
        out << QMimeDatabase().mimeTypeForFile(arguments[i]).name() << '\n';
    return 0;
}
