#pragma once

#include "component/ramalix.h"
#include "log/time_stamp.h"
#include "window/read_me.h"

#include <QWidget>

#include <memory>

class BoardLifecycle;
class CallerIdEvents;
class DetectionSettings;
class EventLog;
class LineCommands;
class LogBox;
class NumericField;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;

// The program's only window: builds every control at its fixed place and hands each click and
// board event to its handler. Each control's objectName is its name in the window's layout.
class Form1 final : public QWidget {
    Q_OBJECT

public:
    // Runs the load handler, so the version lines are in the log before the window is shown.
    explicit Form1(std::unique_ptr<Ramalix> board, ProgramLauncher launcher = launchWatched,
                   TimeStampSource timeStamp = currentTimeStamp, QWidget* parent = nullptr);
    ~Form1() override;

    EventLog& eventLog() { return *log_; }

protected:
    // Runs the unload handler; the close always goes on.
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    void setTabOrderAsListed();
    void createHandlers(ProgramLauncher launcher, TimeStampSource timeStamp);
    void connectHandlers();

    // Declared first so that it outlives every handler that calls it.
    std::unique_ptr<Ramalix> vlib;

    QGroupBox* Frame1 = nullptr;
    QLabel* Label1 = nullptr;
    QLabel* lblNumPortas = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* txtPorta = nullptr;
    QGroupBox* Frame2 = nullptr;
    QPushButton* cmdInicia = nullptr;
    QPushButton* cmdFinaliza = nullptr;
    QPushButton* cmdAtende = nullptr;
    QPushButton* cmdDesligar = nullptr;
    QGroupBox* Frame3 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* txtTwist1 = nullptr;
    QLineEdit* txtTwist2 = nullptr;
    QRadioButton* optDTMF = nullptr;
    QRadioButton* optMFP = nullptr;
    QLabel* Label5 = nullptr;
    QLineEdit* txtLimiarSilencio = nullptr;
    QPushButton* cmdAplica = nullptr;
    QPushButton* cmdExibe = nullptr;
    QLabel* Label6 = nullptr;
    QPushButton* cmdLimpaLog = nullptr;
    QPushButton* cmdLeiaMe = nullptr;
    LogBox* memStatus = nullptr;
    QCheckBox* ckHabilitaFSK = nullptr;
    QLabel* Image1 = nullptr;
    QList<QWidget*> tabOrder_;

    std::unique_ptr<EventLog> log_;
    std::unique_ptr<NumericField> porta_;
    std::unique_ptr<NumericField> twist1_;
    std::unique_ptr<NumericField> twist2_;
    std::unique_ptr<NumericField> limiarSilencio_;
    std::unique_ptr<DetectionSettings> detectionSettings_;
    std::unique_ptr<CallerIdEvents> callerIdEvents_;
    std::unique_ptr<BoardLifecycle> boardLifecycle_;
    std::unique_ptr<LineCommands> lineCommands_;
    std::unique_ptr<ReadMeCommand> readMe_;
};
