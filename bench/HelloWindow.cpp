// The yardstick of the window benchmarks: a Qt Widgets program that shows one main window of the main
// window's default size with a label in it, built with the same Qt and flags as the program.

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Hello"));
    window.setCentralWidget(new QLabel(QStringLiteral("Hello, world"), &window));
    window.resize(800, 750);
    window.show();
    return application.exec();
}
