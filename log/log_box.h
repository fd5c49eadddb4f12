#pragma once

#include <QPlainTextEdit>

// The log text box (memStatus). Its text is lines that each end in CR LF. Whatever the user types
// stays part of it; a new line goes right after the last character, and appending costs time in
// proportion to the line, not to the log, which is never trimmed.
//
// The box stores line ends as block breaks, so a CR, an LF or a CR LF inside an appended text
// becomes a line end too and reads back as CR LF.
class LogBox final : public QPlainTextEdit {
    Q_OBJECT

public:
    explicit LogBox(QWidget* parent = nullptr);

    // Adds text and a line end at the very end, puts the caret there and shows the last line.
    void appendLine(const QString& text);

    // The whole text, each line end as CR LF.
    QString text() const;
};
