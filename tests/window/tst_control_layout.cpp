#include "form_harness.h"
#include "log/log_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QTest>

namespace {

QRect fromTwips(int left, int top, int width, int height)
{
    const auto px = [](int twips) { return qRound(twips / 15.0); };
    return {px(left), px(top), px(width), px(height)};
}

QString shownText(const QWidget* control)
{
    if (auto* frame = qobject_cast<const QGroupBox*>(control))
        return frame->title();
    if (auto* label = qobject_cast<const QLabel*>(control))
        return label->text();
    if (auto* box = qobject_cast<const QLineEdit*>(control))
        return box->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(control))
        return button->text();
    if (auto* log = qobject_cast<const LogBox*>(control))
        return log->text();
    return QStringLiteral("<no text>");
}

const QStringList kTabbable = {
    "txtPorta",    "cmdInicia", "cmdFinaliza", "cmdAtende",         "cmdDesligar", "txtTwist1",
    "txtTwist2",   "optDTMF",   "optMFP",      "txtLimiarSilencio", "cmdAplica",   "cmdExibe",
    "cmdLimpaLog", "cmdLeiaMe", "memStatus",   "ckHabilitaFSK",
};

}  // namespace

class ControlLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void controls_data();
    void controls();
    void logo();
    void window();
    void startState();
    void tabOrderFollowsTheList();
    void controlsStayPutWhenResized();
    void noKeyPressesAButton_data();
    void noKeyPressesAButton();
    void everyControlIsUsable();
};

void ControlLayoutTest::controls_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("container");
    QTest::addColumn<QRect>("geometry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");

    const auto row = [](const char* name, const char* kind, const char* container, QRect geometry, const QString& text,
                        bool bold = false, bool italic = false) {
        QTest::newRow(name) << QString(kind) << QString(container) << geometry << text << bold << italic;
    };
    row("Frame1", "QGroupBox", "Form1", fromTwips(120, 120, 2655, 1215), "");
    row("Label1", "QLabel", "Frame1", fromTwips(120, 240, 1935, 255), "Nº Máx. de Portas:", true);
    row("lblNumPortas", "QLabel", "Frame1", fromTwips(2040, 240, 375, 255), "", true);
    row("Label2", "QLabel", "Frame1", fromTwips(120, 720, 615, 255), "Porta: ", true);
    row("txtPorta", "QLineEdit", "Frame1", fromTwips(720, 675, 615, 285), "1");
    row("Frame2", "QGroupBox", "Form1", fromTwips(2880, 120, 3135, 1215), "");
    row("cmdInicia", "QPushButton", "Frame2", fromTwips(120, 240, 1695, 375), "Inicia Ramalix");
    row("cmdFinaliza", "QPushButton", "Frame2", fromTwips(120, 600, 1695, 375), "Finaliza Ramalix");
    row("cmdAtende", "QPushButton", "Frame2", fromTwips(1800, 240, 1215, 375), "Atende");
    row("cmdDesligar", "QPushButton", "Frame2", fromTwips(1800, 600, 1215, 375), "Desligar");
    row("Frame3", "QGroupBox", "Form1", fromTwips(120, 1440, 8295, 2895), "Configurações");
    row("Label3", "QLabel", "Frame3", fromTwips(120, 420, 735, 255), "Twist 1:");
    row("Label4", "QLabel", "Frame3", fromTwips(1560, 420, 735, 255), "Twist 2:");
    row("txtTwist1", "QLineEdit", "Frame3", fromTwips(840, 360, 615, 285), "");
    row("txtTwist2", "QLineEdit", "Frame3", fromTwips(2280, 360, 615, 285), "");
    row("optDTMF", "QRadioButton", "Frame3", fromTwips(3120, 360, 855, 195), "DTMF");
    row("optMFP", "QRadioButton", "Frame3", fromTwips(3960, 350, 735, 255), "MFP");
    row("Label5", "QLabel", "Frame3", fromTwips(4800, 360, 2175, 255), "Limiar de Silêncio (dB):");
    row("txtLimiarSilencio", "QLineEdit", "Frame3", fromTwips(6840, 300, 975, 285), "");
    row("cmdAplica", "QPushButton", "Frame3", fromTwips(6240, 1560, 1935, 375), "Aplica Configurações");
    row("cmdExibe", "QPushButton", "Frame3", fromTwips(6240, 1920, 1935, 375), "Exibe Bina no Log");
    row("Label6", "QLabel", "Frame3", fromTwips(120, 840, 1215, 735), "Identificador");
    row("cmdLimpaLog", "QPushButton", "Frame3", fromTwips(6240, 2280, 1935, 375), "<< Limpa Log");
    row("cmdLeiaMe", "QPushButton", "Frame3", fromTwips(6240, 1080, 1935, 375), "Leia Me", true, true);
    // The log's text is checked by the log's own tests; here it only has the two version lines.
    row("memStatus", "LogBox", "Frame3", fromTwips(120, 1080, 6015, 1695),
        "<09:08:07> - Versão DLL -> \r\n<09:08:07> - Versão OCX -> \r\n");
    row("ckHabilitaFSK", "QCheckBox", "Frame3", fromTwips(3120, 720, 2655, 255), "Habilita detecção de FSK");
}

void ControlLayoutTest::controls()
{
    QFETCH(QString, kind);
    QFETCH(QString, container);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(bool, bold);
    QFETCH(bool, italic);

    FormHarness h;
    auto& control = h.control<QWidget>(QTest::currentDataTag());
    QVERIFY2(control.inherits(kind.toLatin1()), control.metaObject()->className());
    QVERIFY(control.parentWidget());
    QCOMPARE(control.parentWidget()->objectName(), container);
    QCOMPARE(control.geometry(), geometry);
    QCOMPARE(shownText(&control), text);
    QCOMPARE(control.font().family(), QStringLiteral("Verdana"));
    QCOMPARE(control.font().pointSizeF(), 8.25);
    QCOMPARE(control.font().bold(), bold);
    QCOMPARE(control.font().italic(), italic);
}

void ControlLayoutTest::logo()
{
    FormHarness h;
    auto& image = h.control<QLabel>("Image1");
    QCOMPARE(image.parentWidget(), &h.form());
    QCOMPARE(image.geometry(), fromTwips(6120, 120, 2325, 1215));
    QCOMPARE(image.pixmap().size(), QSize(155, 81));
    QCOMPARE(image.focusPolicy(), Qt::NoFocus);
}

void ControlLayoutTest::window()
{
    FormHarness h;
    Form1& form = h.form();
    QCOMPARE(form.objectName(), QStringLiteral("Form1"));
    QCOMPARE(form.windowTitle(), QStringLiteral("Exemplo de Bina para placas QX1210"));
    QCOMPARE(form.size(), QSize(567, 289));
    QVERIFY(form.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(form.windowFlags().testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(form.minimumSize() != form.maximumSize());
    const QList<QSize> iconSizes = form.windowIcon().availableSizes();
    QVERIFY(iconSizes.contains(QSize(16, 16)));
    QVERIFY(iconSizes.contains(QSize(32, 32)));
}

void ControlLayoutTest::startState()
{
    FormHarness h;
    QVERIFY(h.control<QRadioButton>("optDTMF").isChecked());
    QVERIFY(!h.control<QRadioButton>("optMFP").isChecked());
    QVERIFY(!h.control<QCheckBox>("ckHabilitaFSK").isChecked());
    QCOMPARE(h.form().focusWidget(), &h.control<QWidget>("txtPorta"));
}

void ControlLayoutTest::tabOrderFollowsTheList()
{
    FormHarness h;
    QWidget* start = &h.control<QWidget>("txtPorta");
    QStringList visited;
    for (QWidget* w = start->nextInFocusChain(); w != start; w = w->nextInFocusChain()) {
        if (kTabbable.contains(w->objectName()))
            visited.append(w->objectName());
    }
    QCOMPARE(visited, kTabbable.mid(1));
}

void ControlLayoutTest::controlsStayPutWhenResized()
{
    FormHarness h;
    const QList<QWidget*> controls = h.form().findChildren<QWidget*>();
    QList<QRect> before;
    for (const QWidget* c : controls)
        before.append(c->geometry());
    h.form().resize(900, 600);
    QCoreApplication::processEvents();
    for (int i = 0; i < controls.size(); ++i)
        QCOMPARE(controls[i]->geometry(), before[i]);
}

void ControlLayoutTest::noKeyPressesAButton_data()
{
    QTest::addColumn<QString>("focused");
    QTest::addColumn<int>("key");
    for (const char* name : {"txtPorta", "txtLimiarSilencio", "optDTMF", "ckHabilitaFSK"}) {
        QTest::addRow("Return in %s", name) << QString(name) << int(Qt::Key_Return);
        QTest::addRow("Enter in %s", name) << QString(name) << int(Qt::Key_Enter);
        QTest::addRow("Escape in %s", name) << QString(name) << int(Qt::Key_Escape);
    }
}

void ControlLayoutTest::noKeyPressesAButton()
{
    QFETCH(QString, focused);
    QFETCH(int, key);
    FormHarness h;
    h.forgetStartup();
    auto& control = h.control<QWidget>(focused.toLatin1());
    control.setFocus();
    QTest::keyClick(&control, Qt::Key(key));
    QCOMPARE(h.board().calls(), QStringList());
    QCOMPARE(h.takeNewLines(), QStringList());
    QVERIFY(h.form().isVisible());
}

void ControlLayoutTest::everyControlIsUsable()
{
    FormHarness h;
    for (const QWidget* control : h.form().findChildren<QWidget*>()) {
        // Qt's own parts (scroll bar containers and the like) are not controls of the window.
        if (control->objectName().isEmpty() || control->objectName().startsWith(QLatin1String("qt_")))
            continue;
        QVERIFY2(control->isEnabled(), qPrintable(control->objectName()));
        QVERIFY2(control->isVisible(), qPrintable(control->objectName()));
    }
    for (const QLineEdit* box : h.form().findChildren<QLineEdit*>())
        QVERIFY2(!box->isReadOnly(), qPrintable(box->objectName()));
    QVERIFY(!h.control<LogBox>("memStatus").isReadOnly());
}

QTEST_MAIN(ControlLayoutTest)
#include "tst_control_layout.moc"
