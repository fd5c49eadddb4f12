#pragma once

#include "scripted_board.h"
#include "window/form1.h"

#include <QString>
#include <QStringList>

#include <memory>

class LogBox;
class QWidget;

// A shown Form1 on a scripted board, with a fixed time stamp and a launcher that only records.
class FormHarness {
public:
    static inline const QString kStamp = QStringLiteral("09:08:07");

    struct Launch {
        QString program;
        QStringList arguments;
    };

    // The board is scripted before the window is built, since building it runs the load handler.
    explicit FormHarness(std::unique_ptr<ScriptedBoard> scripted = std::make_unique<ScriptedBoard>());

    ScriptedBoard& board() { return *board_; }
    Form1& form() { return *form_; }

    template <class Control>
    Control& control(const char* name)
    {
        return *found<Control>(name);
    }

    // A left click in the middle of the control, as the user would do it.
    void click(const char* name);
    void setText(const char* name, const QString& text);

    QString logText();
    // The lines logged since the last call (or since the window was built), without their CR LF.
    QStringList takeNewLines();
    // Forgets what the load handler did, for tests of later commands.
    void forgetStartup();

    QList<Launch> launches;
    bool launchSucceeds = true;
    // What the last launch was given to report a failure later.
    LaunchFailed lastFailed;

private:
    template <class Control>
    Control* found(const char* name)
    {
        auto* control = form_->findChild<Control*>(QLatin1String(name));
        if (!control)
            qFatal("Form1 has no %s of the expected kind", name);
        return control;
    }

    ScriptedBoard* board_;
    std::unique_ptr<Form1> form_;
    qsizetype mark_ = 0;
};
