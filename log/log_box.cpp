#include "log/log_box.h"

#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>

LogBox::LogBox(QWidget* parent) : QPlainTextEdit(parent)
{
    // An undo history would keep a second copy of every line for as long as the log lives.
    setUndoRedoEnabled(false);
    // Tab moves on to the next control, as in the other boxes.
    setTabChangesFocus(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void LogBox::appendLine(const QString& text)
{
    QTextCursor end(document());
    end.movePosition(QTextCursor::End);
    // One edit: the box lays out and updates once per line, not once per insertion.
    end.beginEditBlock();
    end.insertText(text);
    end.insertBlock();
    end.endEditBlock();
    setTextCursor(end);
    // ensureCursorVisible() may stop a line short of the end when the log was scrolled up.
    verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

QString LogBox::text() const
{
    // toPlainText() would turn no-break spaces into spaces; the raw text keeps every character.
    QString raw = document()->toRawText();
    raw.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
    return raw;
}
