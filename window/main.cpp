#include "component/board_factory.h"
#include "window/form1.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("bina"));
    Form1 form(createBoard());
    form.show();
    return app.exec();
}
