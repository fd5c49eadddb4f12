#include "window/form1.h"

#include "board/board_lifecycle.h"
#include "board/line_commands.h"
#include "callerid/caller_id_events.h"
#include "callerid/detection_settings.h"
#include "fields/numeric_field.h"
#include "log/event_log.h"
#include "log/log_box.h"
#include "window/busy_cursor.h"
#include "window/twips.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <utility>

// The resources live in a static library; without this call the linker may leave them out.
static void loadResources()
{
    Q_INIT_RESOURCE(bina);
}

namespace {

enum class Emphasis { Regular, Bold, BoldItalic };

QFont windowFont()
{
    // Where Verdana is absent, fontconfig picks its nearest sans-serif.
    QFont font(QStringLiteral("Verdana"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(8.25);
    return font;
}

void emphasize(QWidget* control, Emphasis emphasis)
{
    if (emphasis == Emphasis::Regular)
        return;
    QFont font = control->font();
    font.setBold(true);
    font.setItalic(emphasis == Emphasis::BoldItalic);
    control->setFont(font);
}

template <class Control>
Control* place(QWidget* container, const char* name, QRect geometry, QList<QWidget*>& order)
{
    auto* control = new Control(container);
    control->setObjectName(QLatin1String(name));
    control->setGeometry(geometry);
    order.append(control);
    return control;
}

template <class Control>
Control* placeWithText(QWidget* container, const char* name, QRect geometry, const QString& text,
                       QList<QWidget*>& order, Emphasis emphasis = Emphasis::Regular)
{
    auto* control = place<Control>(container, name, geometry, order);
    control->setText(text);
    emphasize(control, emphasis);
    return control;
}

QLabel* placeLabel(QWidget* container, const char* name, QRect geometry, const QString& text, QList<QWidget*>& order,
                   Emphasis emphasis = Emphasis::Regular)
{
    auto* label = placeWithText<QLabel>(container, name, geometry, text, order, emphasis);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

QPushButton* placeButton(QWidget* container, const char* name, QRect geometry, const QString& text,
                         QList<QWidget*>& order, Emphasis emphasis = Emphasis::Regular)
{
    auto* button = placeWithText<QPushButton>(container, name, geometry, text, order, emphasis);
    // No button answers Enter or Esc on its own.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QGroupBox* placeFrame(QWidget* container, const char* name, QRect geometry, const QString& caption,
                      QList<QWidget*>& order)
{
    auto* frame = place<QGroupBox>(container, name, geometry, order);
    frame->setTitle(caption);
    return frame;
}

}  // namespace

Form1::Form1(std::unique_ptr<Ramalix> board, ProgramLauncher launcher, TimeStampSource timeStamp, QWidget* parent)
    : QWidget(parent), vlib(std::move(board))
{
    loadResources();
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Exemplo de Bina para placas QX1210"));
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    QIcon icon;
    icon.addFile(QStringLiteral(":/bina/icon16.png"), QSize(16, 16));
    icon.addFile(QStringLiteral(":/bina/icon32.png"), QSize(32, 32));
    setWindowIcon(icon);
    setFont(windowFont());
    resize(twipsToPixels(8505), twipsToPixels(4335));

    vlib->setObjectName(QStringLiteral("vlib"));
    buildControls();
    setTabOrderAsListed();
    createHandlers(std::move(launcher), std::move(timeStamp));
    connectHandlers();
    txtPorta->setFocus();

    boardLifecycle_->load();
}

Form1::~Form1() = default;

void Form1::buildControls()
{
    auto& order = tabOrder_;
    Frame1 = placeFrame(this, "Frame1", twipsRect(120, 120, 2655, 1215), {}, order);
    Label1 = placeLabel(Frame1, "Label1", twipsRect(120, 240, 1935, 255), QStringLiteral("Nº Máx. de Portas:"), order,
                        Emphasis::Bold);
    lblNumPortas = placeLabel(Frame1, "lblNumPortas", twipsRect(2040, 240, 375, 255), {}, order, Emphasis::Bold);
    Label2 =
        placeLabel(Frame1, "Label2", twipsRect(120, 720, 615, 255), QStringLiteral("Porta: "), order, Emphasis::Bold);
    txtPorta = placeWithText<QLineEdit>(Frame1, "txtPorta", twipsRect(720, 675, 615, 285), QStringLiteral("1"), order);

    Frame2 = placeFrame(this, "Frame2", twipsRect(2880, 120, 3135, 1215), {}, order);
    cmdInicia =
        placeButton(Frame2, "cmdInicia", twipsRect(120, 240, 1695, 375), QStringLiteral("Inicia Ramalix"), order);
    cmdFinaliza =
        placeButton(Frame2, "cmdFinaliza", twipsRect(120, 600, 1695, 375), QStringLiteral("Finaliza Ramalix"), order);
    cmdAtende = placeButton(Frame2, "cmdAtende", twipsRect(1800, 240, 1215, 375), QStringLiteral("Atende"), order);
    cmdDesligar =
        placeButton(Frame2, "cmdDesligar", twipsRect(1800, 600, 1215, 375), QStringLiteral("Desligar"), order);

    Frame3 = placeFrame(this, "Frame3", twipsRect(120, 1440, 8295, 2895), QStringLiteral("Configurações"), order);
    Label3 = placeLabel(Frame3, "Label3", twipsRect(120, 420, 735, 255), QStringLiteral("Twist 1:"), order);
    Label4 = placeLabel(Frame3, "Label4", twipsRect(1560, 420, 735, 255), QStringLiteral("Twist 2:"), order);
    txtTwist1 = placeWithText<QLineEdit>(Frame3, "txtTwist1", twipsRect(840, 360, 615, 285), {}, order);
    txtTwist2 = placeWithText<QLineEdit>(Frame3, "txtTwist2", twipsRect(2280, 360, 615, 285), {}, order);
    optDTMF =
        placeWithText<QRadioButton>(Frame3, "optDTMF", twipsRect(3120, 360, 855, 195), QStringLiteral("DTMF"), order);
    optMFP =
        placeWithText<QRadioButton>(Frame3, "optMFP", twipsRect(3960, 350, 735, 255), QStringLiteral("MFP"), order);
    optDTMF->setChecked(true);
    Label5 = placeLabel(Frame3, "Label5", twipsRect(4800, 360, 2175, 255), QStringLiteral("Limiar de Silêncio (dB):"),
                        order);
    txtLimiarSilencio =
        placeWithText<QLineEdit>(Frame3, "txtLimiarSilencio", twipsRect(6840, 300, 975, 285), {}, order);
    cmdAplica = placeButton(Frame3, "cmdAplica", twipsRect(6240, 1560, 1935, 375),
                            QStringLiteral("Aplica Configurações"), order);
    cmdExibe =
        placeButton(Frame3, "cmdExibe", twipsRect(6240, 1920, 1935, 375), QStringLiteral("Exibe Bina no Log"), order);
    // memStatus, placed after it, covers all but its top 240 twips.
    Label6 = placeLabel(Frame3, "Label6", twipsRect(120, 840, 1215, 735), QStringLiteral("Identificador"), order);
    cmdLimpaLog =
        placeButton(Frame3, "cmdLimpaLog", twipsRect(6240, 2280, 1935, 375), QStringLiteral("<< Limpa Log"), order);
    cmdLeiaMe = placeButton(Frame3, "cmdLeiaMe", twipsRect(6240, 1080, 1935, 375), QStringLiteral("Leia Me"), order,
                            Emphasis::BoldItalic);
    memStatus = place<LogBox>(Frame3, "memStatus", twipsRect(120, 1080, 6015, 1695), order);
    ckHabilitaFSK = placeWithText<QCheckBox>(Frame3, "ckHabilitaFSK", twipsRect(3120, 720, 2655, 255),
                                             QStringLiteral("Habilita detecção de FSK"), order);

    QList<QWidget*> untabbed;
    Image1 = place<QLabel>(this, "Image1", twipsRect(6120, 120, 2325, 1215), untabbed);
    Image1->setPixmap(QPixmap(QStringLiteral(":/bina/logo.png")));
    Image1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void Form1::setTabOrderAsListed()
{
    QWidget* previous = nullptr;
    for (QWidget* control : std::as_const(tabOrder_)) {
        if (!(control->focusPolicy() & Qt::TabFocus))
            continue;
        if (previous)
            setTabOrder(previous, control);
        previous = control;
    }
}

void Form1::createHandlers(ProgramLauncher launcher, TimeStampSource timeStamp)
{
    log_ = std::make_unique<EventLog>(*vlib, *memStatus, std::move(timeStamp));
    porta_ = std::make_unique<NumericField>(*txtPorta, QStringLiteral("Porta"));
    twist1_ = std::make_unique<NumericField>(*txtTwist1, QStringLiteral("Twist 1"));
    twist2_ = std::make_unique<NumericField>(*txtTwist2, QStringLiteral("Twist 2"));
    limiarSilencio_ = std::make_unique<NumericField>(*txtLimiarSilencio, QStringLiteral("Limiar de Silêncio"));

    detectionSettings_ = std::make_unique<DetectionSettings>(
        *vlib, *log_,
        DetectionSettings::Fields{*porta_, *twist1_, *twist2_, *limiarSilencio_, *optDTMF, *ckHabilitaFSK});
    callerIdEvents_ = std::make_unique<CallerIdEvents>(*vlib, *log_, *porta_);
    boardLifecycle_ = std::make_unique<BoardLifecycle>(
        *vlib, *log_, BoardLifecycle::Controls{*porta_, *lblNumPortas, *txtTwist1, *txtTwist2, *txtLimiarSilencio},
        *detectionSettings_);
    lineCommands_ = std::make_unique<LineCommands>(*vlib, *log_, *porta_);
    readMe_ = std::make_unique<ReadMeCommand>(*log_, std::move(launcher));
}

void Form1::connectHandlers()
{
    // Clicks that ask the board something show the wait while they run.
    const auto waiting = [](auto handler) {
        return [handler] {
            const BusyCursor busy;
            handler();
        };
    };
    connect(cmdInicia, &QPushButton::clicked, this, waiting([this] { boardLifecycle_->inicia(); }));
    connect(cmdFinaliza, &QPushButton::clicked, this, waiting([this] { boardLifecycle_->finaliza(); }));
    connect(cmdAtende, &QPushButton::clicked, this, waiting([this] { lineCommands_->atende(); }));
    connect(cmdDesligar, &QPushButton::clicked, this, waiting([this] { lineCommands_->desligar(); }));
    connect(cmdAplica, &QPushButton::clicked, this, waiting([this] { detectionSettings_->aplica(); }));
    connect(ckHabilitaFSK, &QCheckBox::clicked, this, [this](bool checked) {
        const BusyCursor busy;
        detectionSettings_->fskClicked(checked);
    });
    connect(cmdExibe, &QPushButton::clicked, this, [this] { callerIdEvents_->exibe(); });
    connect(cmdLimpaLog, &QPushButton::clicked, this, [this] { log_->clear(); });
    connect(cmdLeiaMe, &QPushButton::clicked, this, [this] { readMe_->run(); });
    connect(vlib.get(), &Ramalix::OnRing, this, [this](short port) { callerIdEvents_->onRing(port); });
    connect(vlib.get(), &Ramalix::OnCallerId, this,
            [this](short port, const QString& number) { callerIdEvents_->onCallerId(port, number); });
}

void Form1::closeEvent(QCloseEvent* event)
{
    {
        const BusyCursor busy;
        boardLifecycle_->unload();
    }
    event->accept();
}
