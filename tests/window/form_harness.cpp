#include "form_harness.h"

#include "log/log_box.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

FormHarness::FormHarness(std::unique_ptr<ScriptedBoard> scripted) : board_(scripted.get())
{
    auto launcher = [this](const QString& program, const QStringList& arguments, const LaunchFailed& failed) {
        launches.append({program, arguments});
        lastFailed = failed;
        return launchSucceeds;
    };
    form_ = std::make_unique<Form1>(std::move(scripted), launcher, [] { return kStamp; });
    form_->show();
    if (!QTest::qWaitForWindowExposed(form_.get()))
        qFatal("Form1 was never exposed");
}

void FormHarness::click(const char* name)
{
    QTest::mouseClick(found<QAbstractButton>(name), Qt::LeftButton);
}

void FormHarness::setText(const char* name, const QString& text)
{
    found<QLineEdit>(name)->setText(text);
}

QString FormHarness::logText()
{
    return found<LogBox>("memStatus")->text();
}

QStringList FormHarness::takeNewLines()
{
    const QString text = logText();
    const QString added = text.mid(mark_);
    mark_ = text.size();
    QStringList lines = added.split(QStringLiteral("\r\n"));
    if (lines.last().isEmpty())
        lines.removeLast();
    else
        lines.append(QStringLiteral("<the log does not end in CR LF>"));
    return lines;
}

void FormHarness::forgetStartup()
{
    takeNewLines();
    board_->takeCalls();
}
