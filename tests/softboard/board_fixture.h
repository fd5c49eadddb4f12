#pragma once

#include "component/softboard/soft_board.h"
#include "dsp/linesim.h"

#include <QObject>
#include <QString>
#include <QTemporaryDir>

#include <functional>
#include <optional>
#include <ostream>
#include <vector>

// Readable QString values in test failures.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace bina::softboard::testing {

// One event as the window would see it: for a caller ID, the name is asked for at that moment.
struct SeenEvent {
    short port;
    char kind;  // 'R' ring, 'C' caller ID
    QString number;
    QString name;
};

class EventRecorder : public QObject {
    Q_OBJECT
public:
    explicit EventRecorder(SoftBoard& board);
    std::vector<SeenEvent> events;
    // Events for one port, as "R" / "C" letters.
    QString kinds(short port) const;
    int count(short port, char kind) const;
    // Called on the board's thread right after each event is recorded.
    std::function<void(const SeenEvent&)> onEvent;

private:
    SoftBoard& board_;
};

// A private folder per test, which also serves as XDG_CONFIG_HOME and XDG_DATA_HOME (so the
// call record goes there too) until it goes away.
class BoardFolder {
public:
    BoardFolder();
    ~BoardFolder();
    BoardFolder(const BoardFolder&) = delete;
    BoardFolder& operator=(const BoardFolder&) = delete;
    QString root() const { return dir_.path(); }
    QString path(const QString& name) const { return dir_.filePath(name); }
    // Writes bina/softboard.ini under the folder and returns its path.
    QString writeSettings(const QByteArray& text) const;
    // Writes a call made with the line simulator, followed by `quietSeconds` of silence.
    QString writeCall(const QString& name, const dsp::CallSpec& spec, double quietSeconds = 8.0) const;

    // The call record a board started in this folder opens.
    QString recordPath() const { return dir_.filePath(QStringLiteral("bina/calls.sqlite")); }

private:
    QTemporaryDir dir_;
    std::optional<QByteArray> oldConfig_;
    std::optional<QByteArray> oldData_;
};

// Runs the event loop until `done` holds or the (generous) time is up.
bool waitFor(const std::function<bool()>& done, int timeoutMs = 30000);
// Waits the same way without running the event loop, so what the workers post stays queued.
bool waitOffTheEventLoop(const std::function<bool()>& done, int timeoutMs = 30000);

// The text of a return code as the window reads it from the buffer.
QString messageFor(SoftBoard& board, short code);

dsp::CallSpec callSpec(dsp::SimSignalling signalling, const char* number, const char* name = "");

}  // namespace bina::softboard::testing
