#pragma once

#include "board_fixture.h"

#include "log/log_box.h"
#include "window/form1.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

#include <memory>

namespace bina::softboard::testing {

inline const QString kStamp = QStringLiteral("12:34:56");

inline QString line(short port, const QString& text)
{
    return QStringLiteral("<%1> - (Porta %2) - %3").arg(kStamp, QString::number(port), text);
}

// The real window on the real board, which runs its recordings as fast as it can.
class Window {
public:
    explicit Window(unsigned maxThreads = 0, double speed = 0) : Window(softBoard(maxThreads, speed)) {}
    // The real window on any board (the remote one, the factory's).
    explicit Window(std::unique_ptr<Ramalix> board)
    {
        form_ = std::make_unique<Form1>(
            std::move(board), [](const QString&, const QStringList&, const LaunchFailed&) { return true; }, [] { return kStamp; });
        form_->show();
    }
    ~Window()
    {
        // Closing runs the unload handler, which ends the board while its events are in flight.
        if (form_)
            form_->close();
    }

    Form1& form() { return *form_; }
    void click(const char* name)
    {
        QTest::mouseClick(form_->findChild<QAbstractButton*>(QLatin1String(name)), Qt::LeftButton);
    }
    void type(const char* field, const QString& text)
    {
        form_->findChild<QLineEdit*>(QLatin1String(field))->setText(text);
    }
    QString logText() const { return form_->findChild<LogBox*>(QStringLiteral("memStatus"))->text(); }
    QStringList lines() const
    {
        QStringList all = logText().split(QStringLiteral("\r\n"));
        all.removeAll(QString());
        return all;
    }
    int count(const QString& wanted) const { return static_cast<int>(lines().count(wanted)); }
    int countContaining(const QString& part) const
    {
        int n = 0;
        for (const QString& l : lines())
            n += l.contains(part) ? 1 : 0;
        return n;
    }
    // Closes and destroys the window on the spot, whatever its board is doing.
    void closeNow()
    {
        form_->close();
        form_.reset();
    }

private:
    static std::unique_ptr<Ramalix> softBoard(unsigned maxThreads, double speed)
    {
        SoftBoard::Options options;
        options.speed = speed;
        options.maxThreads = maxThreads;
        return std::make_unique<SoftBoard>(options);
    }

    std::unique_ptr<Form1> form_;
};

}  // namespace bina::softboard::testing
