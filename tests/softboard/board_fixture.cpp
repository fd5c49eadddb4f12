#include "board_fixture.h"

#include "component/board_text.h"
#include "dsp/wav.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <thread>

namespace bina::softboard::testing {

EventRecorder::EventRecorder(SoftBoard& board) : board_(board)
{
    connect(&board, &Ramalix::OnRing, this, [this](short port) {
        events.push_back({port, 'R', {}, {}});
        if (onEvent)
            onEvent(events.back());
    });
    connect(&board, &Ramalix::OnCallerId, this, [this](short port, const QString& number) {
        short asked = port;
        events.push_back({port, 'C', number, board_.GetCallerName(asked)});
        if (onEvent)
            onEvent(events.back());
    });
}

QString EventRecorder::kinds(short port) const
{
    QString text;
    for (const SeenEvent& e : events) {
        if (e.port == port)
            text += QLatin1Char(e.kind);
    }
    return text;
}

int EventRecorder::count(short port, char kind) const
{
    return static_cast<int>(std::count_if(events.begin(), events.end(),
                                          [&](const SeenEvent& e) { return e.port == port && e.kind == kind; }));
}

namespace {

void restore(const char* name, const std::optional<QByteArray>& value)
{
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}

std::optional<QByteArray> current(const char* name)
{
    return qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
}

}  // namespace

BoardFolder::BoardFolder() : oldConfig_(current("XDG_CONFIG_HOME")), oldData_(current("XDG_DATA_HOME"))
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.path()));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir_.path()));
}

BoardFolder::~BoardFolder()
{
    restore("XDG_CONFIG_HOME", oldConfig_);
    restore("XDG_DATA_HOME", oldData_);
}

QString BoardFolder::writeSettings(const QByteArray& text) const
{
    QDir(dir_.path()).mkpath(QStringLiteral("bina"));
    const QString file = dir_.filePath(QStringLiteral("bina/softboard.ini"));
    QFile out(file);
    if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        out.write(text);
    return file;
}

QString BoardFolder::writeCall(const QString& name, const dsp::CallSpec& spec, double quietSeconds) const
{
    std::vector<std::int16_t> samples = dsp::synthesizeCall(spec);
    const std::vector<std::int16_t> quiet = dsp::synthesizeSilence(quietSeconds);
    samples.insert(samples.end(), quiet.begin(), quiet.end());
    const QString file = dir_.filePath(name);
    dsp::writeWav(QFile::encodeName(file).toStdString(), samples);
    return file;
}

bool waitFor(const std::function<bool()>& done, int timeoutMs)
{
    return QTest::qWaitFor(done, timeoutMs);
}

bool waitOffTheEventLoop(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

QString messageFor(SoftBoard& board, short code)
{
    TextBuffer buffer{};
    board.GetReturnMessage(code, buffer);
    return decodeBoardText(buffer);
}

dsp::CallSpec callSpec(dsp::SimSignalling signalling, const char* number, const char* name)
{
    dsp::CallSpec spec;
    spec.signalling = signalling;
    spec.number = number;
    spec.name = name;
    const bool fsk = signalling == dsp::SimSignalling::Bell202 || signalling == dsp::SimSignalling::V23;
    spec.ringsBefore = fsk ? 1 : 0;
    spec.ringsAfter = 2;
    return spec;
}

}  // namespace bina::softboard::testing
