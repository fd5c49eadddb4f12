// bina-history run as a user would, on records and files made in a temporary folder.
#include "record/call_record.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using bina::record::CallRecord;
using bina::record::CallRow;
using bina::record::EventType;
using bina::record::NewEvent;

struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QString err;
};

class HistoryTool : public ::testing::Test {
protected:
    QString database() const { return dir_.filePath(QStringLiteral("calls.sqlite")); }
    QString file(const QString& name) const { return dir_.filePath(name); }

    ToolRun run(QStringList args, const QByteArray& input = {}) const
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The tool's defaults must never reach the user's own files.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), dir_.path());
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(BINA_HISTORY), args);
        process.write(input);
        process.closeWriteChannel();
        ToolRun r;
        if (!process.waitForFinished(60000))
            return r;
        r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        r.out = process.readAllStandardOutput();
        r.err = QString::fromUtf8(process.readAllStandardError());
        return r;
    }

    std::unique_ptr<CallRecord> openRecord() const
    {
        QString error;
        auto record = CallRecord::open(database(), &error);
        EXPECT_TRUE(record) << error.toStdString();
        return record;
    }

    // One ended call per row: port, number, line name, contact name.
    void addCalls(const std::vector<CallRow>& calls) const
    {
        auto record = openRecord();
        for (CallRow state : calls) {
            if (!state.endUtc.isValid())
                state.endUtc = state.startUtc.addSecs(20);
            ASSERT_TRUE(record->append({NewEvent{CallRecord::newCall(), state, EventType::CallEnd, state.endUtc}}));
        }
    }

    void writeFile(const QString& name, const QByteArray& bytes) const
    {
        QFile out(file(name));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(bytes);
    }

    QTemporaryDir dir_;
};

CallRow call(int port, const QString& number, const QString& lineName = {}, int minutesIn = 0)
{
    CallRow row;
    row.boardId = QStringLiteral("mesa");
    row.port = port;
    row.startUtc = QDateTime(QDate(2026, 3, 14), QTime(9, 0), Qt::UTC).addSecs(60 * minutesIn);
    row.number = number;
    row.lineName = lineName;
    row.signalling = number.isEmpty() ? QString() : QStringLiteral("dtmf");
    row.rings = 2;
    return row;
}

const QString kHostile = QStringLiteral("O'Brien\"; DROP TABLE calls; --");

TEST_F(HistoryTool, CsvWithCommasQuotesNewlinesAndFormulasRoundTripsThroughPythonsCsvModule)
{
    const QStringList names = {QStringLiteral("Silva, João"),
                               QStringLiteral("diz \"oi\""),
                               QStringLiteral("linha 1\r\nlinha 2"),
                               QStringLiteral("=HYPERLINK(\"http://x\")"),
                               QStringLiteral("+55 11"),
                               QStringLiteral("-1+2"),
                               QStringLiteral("@SUM(A1)"),
                               QStringLiteral("\tTAB"),
                               QStringLiteral("\rCR"),
                               kHostile,
                               QStringLiteral("simples")};
    std::vector<CallRow> calls;
    for (int i = 0; i < names.size(); ++i)
        calls.push_back(call(1, QString::number(1000 + i), names[i], i));
    addCalls(calls);
    const ToolRun exported = run({QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("csv"),
                                  QStringLiteral("--database"), database()});
    ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    writeFile(QStringLiteral("calls.csv"), exported.out);

    // Python reads it as any spreadsheet-minded program would and gives back the name column.
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral(
                      "import csv, json, sys\n"
                      "rows = list(csv.reader(open(sys.argv[1], newline='', encoding='utf-8'), strict=True))\n"
                      "print(json.dumps({'header': rows[0], 'names': [r[rows[0].index('line_name')] for r in rows[1:]],"
                      " 'widths': sorted(set(len(r) for r in rows))}))\n"),
                  file(QStringLiteral("calls.csv"))});
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    const QJsonObject read = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    EXPECT_EQ(read.value(QStringLiteral("header")).toArray().size(), 22);
    EXPECT_EQ(read.value(QStringLiteral("widths")).toArray().size(), 1);
    QStringList back;
    for (const auto& name : read.value(QStringLiteral("names")).toArray())
        back.prepend(name.toString());  // exported newest first
    ASSERT_EQ(back.size(), names.size());
    for (int i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i].toStdString());
        const QChar first = names[i].front();
        const bool formula = QStringLiteral("=+-@\t\r").contains(first);
        EXPECT_EQ(back[i], formula ? QLatin1Char('\'') + names[i] : names[i]);
    }
    EXPECT_TRUE(exported.out.startsWith("id,board_id,port,start_utc,"));
    EXPECT_TRUE(exported.out.contains(",2026-03-14T09:00:00.000Z,2026-03-14T09:00:20.000Z,"));
}

TEST_F(HistoryTool, JsonIsOneObjectALineWithTheHostileTextAsPlainStrings)
{
    CallRow hostile = call(2, QStringLiteral("'; DROP TABLE events; --"), kHostile);
    hostile.answeredUtc = hostile.startUtc.addSecs(5);
    addCalls({call(1, QStringLiteral("1133224455")), hostile});
    const ToolRun exported =
        run({QStringLiteral("--database"), database(), QStringLiteral("export"), QStringLiteral("--format=json")});
    ASSERT_EQ(exported.exitCode, 0) << exported.err.toStdString();
    const QList<QByteArray> lines = exported.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2);
    QJsonParseError error{};
    const QJsonObject first = QJsonDocument::fromJson(lines[0], &error).object();
    ASSERT_EQ(error.error, QJsonParseError::NoError) << lines[0].toStdString();
    EXPECT_EQ(first.value(QStringLiteral("line_name")).toString(), kHostile);
    EXPECT_EQ(first.value(QStringLiteral("number")).toString(), hostile.number);
    EXPECT_EQ(first.value(QStringLiteral("port")).toInt(), 2);
    EXPECT_EQ(first.value(QStringLiteral("answered_utc")).toString(), QStringLiteral("2026-03-14T09:00:05.000Z"));
    EXPECT_TRUE(QJsonDocument::fromJson(lines[1]).object().value(QStringLiteral("answered_utc")).isNull());
    // And the record still has its tables.
    EXPECT_EQ(openRecord()->recentCalls(0).size(), 2u);
}

TEST_F(HistoryTool, ListFindsANumberByAnySpellingNewestFirstInTheLogsWords)
{
    addCalls({call(1, QStringLiteral("1133224455"), QStringLiteral("MARIA"), 0),
              call(2, QStringLiteral("(11) 3322-4455"), {}, 1), call(1, QStringLiteral("2199998888"), {}, 2),
              call(3, {}, {}, 3)});
    const ToolRun found = run({QStringLiteral("list"), QStringLiteral("--number"), QStringLiteral("11 3322 4455"),
                               QStringLiteral("--database"), database()});
    ASSERT_EQ(found.exitCode, 0) << found.err.toStdString();
    const QStringList lines = QString::fromUtf8(found.out).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2) << found.out.toStdString();
    EXPECT_TRUE(
        lines[0].contains(QStringLiteral(
            "(Porta 2) - Número Identificado: (11) 3322-4455 (São Paulo - SP) - 2 toques - não atendida")))
        << lines[0].toStdString();
    EXPECT_TRUE(lines[1].contains(
        QStringLiteral("(Porta 1) - Número Identificado: (11) 3322-4455 (São Paulo - SP) - Nome:MARIA")))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[1].startsWith(QStringLiteral("<"))) << lines[1].toStdString();

    const ToolRun port = run({QStringLiteral("list"), QStringLiteral("--port"), QStringLiteral("3"),
                              QStringLiteral("--database"), database()});
    ASSERT_EQ(port.exitCode, 0);
    EXPECT_TRUE(QString::fromUtf8(port.out).contains(QStringLiteral("(Porta 3) - Ring - 2 toques")))
        << port.out.toStdString();

    const ToolRun stats = run({QStringLiteral("stats"), QStringLiteral("--database"), database()});
    ASSERT_EQ(stats.exitCode, 0);
    EXPECT_TRUE(stats.out.contains("Porta 1: 2\n")) << stats.out.toStdString();
    EXPECT_TRUE(stats.out.contains("Total: 4\n")) << stats.out.toStdString();
}

// Answered, missed (ended, nobody answered) and still going on, in Portuguese dates under the C
// locale, with the dates it prints accepted back as filters.
TEST_F(HistoryTool, StatsCountAnsweredAndMissedCallsAndDatesReadBackAsPrinted)
{
    CallRow answered = call(1, QStringLiteral("1133224455"));
    answered.answeredUtc = answered.startUtc.addSecs(5);
    CallRow nextDay = call(2, QStringLiteral("2133334444"));
    nextDay.startUtc = nextDay.startUtc.addDays(1);
    CallRow lateInTheDay = call(1, QStringLiteral("2133335555"));
    lateInTheDay.startUtc = QDateTime(QDate(2026, 3, 14), QTime(23, 59, 30), Qt::UTC);
    lateInTheDay.endUtc = lateInTheDay.startUtc.addSecs(20);
    addCalls({answered, call(1, QStringLiteral("2199998888"), {}, 1), nextDay, lateInTheDay});
    {
        CallRow open = call(3, {}, {}, 2);
        ASSERT_TRUE(openRecord()->append({NewEvent{CallRecord::newCall(), open, EventType::Ring, open.startUtc}}));
    }
    const ToolRun stats = run({QStringLiteral("stats"), QStringLiteral("--database"), database()});
    ASSERT_EQ(stats.exitCode, 0) << stats.err.toStdString();
    const std::string out = stats.out.toStdString();
    EXPECT_NE(out.find("Chamadas por dia:\n  14/03/2026: 4\n  15/03/2026: 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Atendidas: 1\nNão atendidas: 3\nBloqueadas: 0\nEm andamento: 1\nTotal: 5\n"), std::string::npos)
        << out;

    const struct {
        QStringList filter;
        int calls;
    } cases[] = {
        {{QStringLiteral("--since"), QStringLiteral("15/03/2026")}, 1},
        {{QStringLiteral("--until"), QStringLiteral("14/03/2026")}, 4},
        {{QStringLiteral("--until"), QStringLiteral("2026-03-14")}, 4},  // the whole day, late call too
        {{QStringLiteral("--until"), QStringLiteral("13/03/2026")}, 0},
        {{QStringLiteral("--until"), QStringLiteral("14/03/2026 09:01")}, 1},
        {{QStringLiteral("--since"), QStringLiteral("14/03/2026 09:01")}, 4},
        {{QStringLiteral("--since"), QStringLiteral("2026-03-15")}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filter.join(u' ').toStdString());
        const ToolRun found = run(QStringList{QStringLiteral("list")} + c.filter +
                                  QStringList{QStringLiteral("--database"), database()});
        ASSERT_EQ(found.exitCode, 0) << found.err.toStdString();
        EXPECT_EQ(found.out.count('\n'), c.calls) << found.out.toStdString();
    }
    const ToolRun listed = run({QStringLiteral("list"), QStringLiteral("--port"), QStringLiteral("2"),
                                QStringLiteral("--database"), database()});
    EXPECT_TRUE(listed.out.startsWith("<15/03/2026 09:00:00> - (Porta 2)")) << listed.out.toStdString();
}

// A gateway's call shows its line where a port's call shows its port, in every output; the
// number a Japanese caller dialled goes with its call.
TEST_F(HistoryTool, AGatewaysCallShowsItsLineWhereAPortsCallShowsItsPort)
{
    CallRow port = call(2, QStringLiteral("1133224455"), QStringLiteral("ANA"));
    port.dialled = QStringLiteral("0312345678");
    CallRow line = call(0, QStringLiteral("2133334444"), QStringLiteral("BETO"), 1);
    line.line = QStringLiteral("SIP-1");
    line.signalling = QStringLiteral("ncid");
    line.answeredUtc = line.startUtc.addSecs(5);
    CallRow outgoing = call(0, QStringLiteral("2199998888"), {}, 2);
    outgoing.line = QStringLiteral("SIP-1");
    outgoing.outgoing = true;
    addCalls({port, line, outgoing});

    const ToolRun listed = run({QStringLiteral("list"), QStringLiteral("--database"), database()});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    const QStringList rows = QString::fromUtf8(listed.out).split(u'\n', Qt::SkipEmptyParts);
    ASSERT_EQ(rows.size(), 3) << listed.out.toStdString();
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("<14/03/2026 09:02:00> - (Linha SIP-1) - Número Chamado: 2199998888")))
        << rows[0].toStdString();
    EXPECT_TRUE(rows[0].contains(QStringLiteral(" - sem resposta")) && !rows[0].contains(QStringLiteral("não atendida")))
        << rows[0].toStdString();
    EXPECT_TRUE(rows[1].startsWith(QStringLiteral("<14/03/2026 09:01:00> - (Linha SIP-1) - Número Identificado: ")))
        << rows[1].toStdString();
    EXPECT_TRUE(rows[1].contains(QStringLiteral(" - Atendeu 09:01:05"))) << rows[1].toStdString();
    EXPECT_TRUE(rows[2].startsWith(QStringLiteral("<14/03/2026 09:00:00> - (Porta 2) - ")));
    EXPECT_TRUE(rows[2].contains(QStringLiteral(" - Discou: 0312345678"))) << rows[2].toStdString();

    const ToolRun json = run({QStringLiteral("export"), QStringLiteral("--format=json"), QStringLiteral("--database"),
                              database()});
    ASSERT_EQ(json.exitCode, 0) << json.err.toStdString();
    const QList<QByteArray> objects = json.out.trimmed().split('\n');
    ASSERT_EQ(objects.size(), 3);
    const QJsonObject fromLine = QJsonDocument::fromJson(objects[1]).object();
    EXPECT_EQ(fromLine.value(u"line").toString(), QStringLiteral("SIP-1"));
    EXPECT_TRUE(fromLine.value(u"port").isNull());
    EXPECT_EQ(fromLine.value(u"direction").toString(), QStringLiteral("in"));
    EXPECT_EQ(QJsonDocument::fromJson(objects[0]).object().value(u"direction").toString(), QStringLiteral("out"));
    const QJsonObject fromPort = QJsonDocument::fromJson(objects[2]).object();
    EXPECT_EQ(fromPort.value(u"port").toInt(), 2);
    EXPECT_EQ(fromPort.value(u"line").toString(), QString());
    EXPECT_EQ(fromPort.value(u"dialled").toString(), QStringLiteral("0312345678"));

    const ToolRun csv = run({QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("csv"),
                             QStringLiteral("--database"), database()});
    ASSERT_EQ(csv.exitCode, 0) << csv.err.toStdString();
    EXPECT_TRUE(csv.out.startsWith("id,board_id,port,start_utc,")) << csv.out.toStdString();
    EXPECT_TRUE(csv.out.contains(",block_rule,line,direction,dialled\r\n")) << csv.out.toStdString();
    EXPECT_TRUE(csv.out.contains("\r\n2,mesa,,2026-03-14T09:01:00.000Z,")) << csv.out.toStdString();
    EXPECT_TRUE(csv.out.contains(",SIP-1,in,\r\n")) << csv.out.toStdString();

    const ToolRun stats = run({QStringLiteral("stats"), QStringLiteral("--database"), database()});
    ASSERT_EQ(stats.exitCode, 0) << stats.err.toStdString();
    const std::string out = stats.out.toStdString();
    EXPECT_NE(out.find("Chamadas por porta:\n  Porta 2: 1\nChamadas por linha de gateway:\n  SIP-1: 2\n"),
              std::string::npos) << out;
    // The port's call, ended unanswered, is missed; the one made from the line is not.
    EXPECT_NE(out.find("Atendidas: 1\nNão atendidas: 1\nBloqueadas: 0\nTotal: 3\n"), std::string::npos) << out;
    const ToolRun onPort = run({QStringLiteral("list"), QStringLiteral("--port"), QStringLiteral("2"),
                                QStringLiteral("--database"), database()});
    EXPECT_EQ(onPort.out.count('\n'), 1) << onPort.out.toStdString();
}

// --line picks one gateway's line by its whole label, in list, export and stats alike.
TEST_F(HistoryTool, LineFilterTakesOneGatewaysLineByItsWholeLabel)
{
    std::vector<CallRow> calls{call(2, QStringLiteral("1133224455"))};
    const struct {
        const char* label;
        int minutesIn;
    } lines[] = {{"SIP-1", 1}, {"SIP-10", 2}, {"SIP-1", 3}, {"YAC", 4}};
    for (const auto& l : lines) {
        CallRow row = call(0, QStringLiteral("2133334444"), {}, l.minutesIn);
        row.line = QString::fromLatin1(l.label);
        calls.push_back(row);
    }
    addCalls(calls);

    const struct {
        const char* line;
        QStringList command;
        QStringList wanted;  // what each output line must have, in order
    } cases[] = {
        {"SIP-1", {QStringLiteral("list")}, {QStringLiteral("09:03:00> - (Linha SIP-1)"), QStringLiteral("09:01:00> - (Linha SIP-1)")}},
        {"SIP-1", {QStringLiteral("export"), QStringLiteral("--format=json")},
         {QStringLiteral("\"line\":\"SIP-1\""), QStringLiteral("\"line\":\"SIP-1\"")}},
        {"SIP-1", {QStringLiteral("export"), QStringLiteral("--format=csv")},
         {QStringLiteral("id,board_id,port,"), QStringLiteral(",SIP-1,in,"), QStringLiteral(",SIP-1,in,")}},
        {"YAC", {QStringLiteral("list")}, {QStringLiteral("(Linha YAC)")}},
        // Not a prefix nor a pattern.
        {"SIP", {QStringLiteral("list")}, {}},
        {"SIP-_", {QStringLiteral("list")}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " " + c.command.join(u' ').toStdString());
        const ToolRun r = run(c.command + QStringList{QStringLiteral("--line"), QString::fromLatin1(c.line),
                                                      QStringLiteral("--database"), database()});
        ASSERT_EQ(r.exitCode, 0) << r.err.toStdString();
        const QStringList rows = QString::fromUtf8(r.out).split(u'\n', Qt::SkipEmptyParts);
        ASSERT_EQ(rows.size(), c.wanted.size()) << r.out.toStdString();
        for (qsizetype i = 0; i < rows.size(); ++i)
            EXPECT_TRUE(rows[i].contains(c.wanted[i])) << rows[i].toStdString();
    }
    const ToolRun stats = run({QStringLiteral("stats"), QStringLiteral("--line"), QStringLiteral("SIP-1"),
                               QStringLiteral("--database"), database()});
    ASSERT_EQ(stats.exitCode, 0) << stats.err.toStdString();
    EXPECT_NE(stats.out.toStdString().find("Chamadas por linha de gateway:\n  SIP-1: 2\n"), std::string::npos)
        << stats.out.toStdString();
    EXPECT_NE(stats.out.toStdString().find("Total: 2\n"), std::string::npos) << stats.out.toStdString();
}

TEST_F(HistoryTool, ContactsByAnySpellingAndImportsThatSayWhichLinesWereLeftOut)
{
    ASSERT_EQ(run({QStringLiteral("contacts"), QStringLiteral("add"), QStringLiteral("(11) 3322-4455"),
                   QStringLiteral("Padaria"), QStringLiteral("--database"), database()})
                  .exitCode,
              0);
    EXPECT_EQ(openRecord()->contactName(QStringLiteral("1133224455")), QStringLiteral("Padaria"));
    EXPECT_EQ(run({QStringLiteral("--database"), database(), QStringLiteral("contacts"), QStringLiteral("remove"),
                   QStringLiteral("11 3322 4455")})
                  .exitCode,
              0);
    const ToolRun absent = run({QStringLiteral("--database"), database(), QStringLiteral("contacts"),
                                QStringLiteral("remove"), QStringLiteral("1133224455")});
    EXPECT_EQ(absent.exitCode, 1);
    EXPECT_TRUE(absent.err.contains(QStringLiteral("nenhum contato"))) << absent.err.toStdString();

    writeFile(QStringLiteral("agenda.csv"),
              "número,nome\n(21) 2222-3333,\"Silva, João\"\nsem número,Ninguém\n4444,\n5555,\"Cinco \"\"5\"\"\"\n");
    const ToolRun csv = run({QStringLiteral("--database"), database(), QStringLiteral("contacts"),
                             QStringLiteral("import"), file(QStringLiteral("agenda.csv"))});
    EXPECT_EQ(csv.exitCode, 1);
    EXPECT_TRUE(csv.err.contains(QStringLiteral("linha 3:"))) << csv.err.toStdString();
    EXPECT_TRUE(csv.err.contains(QStringLiteral("linha 4:"))) << csv.err.toStdString();

    writeFile(QStringLiteral("agenda.vcf"),
              "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Maria\r\n  Souza\r\nTEL;TYPE=CELL:+55 11 9 "
              "8888-7777\r\nitem1.TEL;TYPE=\"work:voice\":(11) 3000-1000\r\nEND:VCARD\r\n"
              "BEGIN:VCARD\nVERSION:4.0\nFN:Loja\\, Centro\nTEL;VALUE=uri:tel:+55-21-4000-5000;ext=12\nEND:VCARD\n"
              "BEGIN:VCARD\nVERSION:4.0\nFN:Sem telefone\nEND:VCARD\n");
    const ToolRun vcf = run({QStringLiteral("--database"), database(), QStringLiteral("contacts"),
                             QStringLiteral("import"), file(QStringLiteral("agenda.vcf"))});
    EXPECT_EQ(vcf.exitCode, 1) << vcf.err.toStdString();
    EXPECT_TRUE(vcf.err.contains(QStringLiteral("linha 13: cartão sem TEL"))) << vcf.err.toStdString();

    auto record = openRecord();
    const struct {
        const char* number;
        const char* name;
    } expected[] = {{"2122223333", "Silva, João"},
                    {"5555", "Cinco \"5\""},
                    {"5511988887777", "Maria Souza"},
                    {"1130001000", "Maria Souza"},
                    {"552140005000", "Loja, Centro"}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.number);
        EXPECT_EQ(record->contactName(QString::fromLatin1(e.number)), QString::fromUtf8(e.name));
    }
    EXPECT_EQ(record->contacts().size(), 5u);
    const ToolRun listed =
        run({QStringLiteral("contacts"), QStringLiteral("list"), QStringLiteral("--database"), database()});
    EXPECT_EQ(listed.exitCode, 0);
    EXPECT_EQ(listed.out.count('\n'), 5);
}

TEST_F(HistoryTool, NumbersAreShownAsPeopleReadThemAndFoundByAnySpelling)
{
    // The board's area code, for numbers written without one.
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("bina")));
    writeFile(QStringLiteral("bina/softboard.ini"), "[board]\nddd=48\n");
    CallRow withheld = call(2, {}, {}, 5);
    withheld.reason = QStringLiteral("private");
    addCalls({call(1, QStringLiteral("4832221100"), {}, 0), call(1, QStringLiteral("03031234567"), {}, 1),
              call(2, QStringLiteral("08007654321"), {}, 2), call(2, QStringLiteral("5548"), {}, 3),
              call(1, QStringLiteral("+1 650 253 0000"), {}, 4), withheld});

    writeFile(QStringLiteral("fone.vcf"), "BEGIN:VCARD\nVERSION:3.0\nFN:Padaria\nTEL:+55-48-3222-1100\nEND:VCARD\n"
                                          "BEGIN:VCARD\nVERSION:3.0\nFN:Ramal\nTEL:12\nEND:VCARD\n");
    const ToolRun imported = run({QStringLiteral("--database"), database(), QStringLiteral("contacts"),
                                  QStringLiteral("import"), file(QStringLiteral("fone.vcf"))});
    EXPECT_EQ(imported.exitCode, 0) << imported.err.toStdString();
    EXPECT_TRUE(imported.err.contains(QStringLiteral("1 número(s) não reconhecido(s)")) &&
                imported.err.contains(QStringLiteral("linha(s) 9")))
        << imported.err.toStdString();
    EXPECT_EQ(openRecord()->contactName(QStringLiteral("4832221100")), QStringLiteral("Padaria"));

    for (const char* spelling : {"+55 48 3222-1100", "0xx48 3222-1100", "048 3222 1100", "3222-1100"}) {
        SCOPED_TRACE(spelling);
        const ToolRun found = run({QStringLiteral("list"), QStringLiteral("--number"), QString::fromUtf8(spelling),
                                   QStringLiteral("--database"), database()});
        ASSERT_EQ(found.exitCode, 0) << found.err.toStdString();
        EXPECT_EQ(found.out.count('\n'), 1) << found.out.toStdString();
        EXPECT_TRUE(QString::fromUtf8(found.out).contains(
            QStringLiteral("(Porta 1) - Número Identificado: (48) 3222-1100 (Florianópolis - SC) - 2 toques")))
            << found.out.toStdString();
    }

    const ToolRun all = run({QStringLiteral("list"), QStringLiteral("--database"), database()});
    ASSERT_EQ(all.exitCode, 0);
    const QString listed = QString::fromUtf8(all.out);
    for (const char* shown : {"Número Identificado: 0303 123 4567 - Telemarketing (0303) - 2 toques",
                              "Número Identificado: 0800 765 4321 - Gratuito (0800) - 2 toques",
                              "Número Identificado: 5548 - 2 toques",
                              "Número Identificado: +1 650-253-0000 (Mountain View, CA) - Internacional - 2 toques",
                              "Número Identificado: PRIVADO - 2 toques"})
        EXPECT_TRUE(listed.contains(QString::fromUtf8(shown))) << shown << "\n" << all.out.toStdString();

    const ToolRun stats = run({QStringLiteral("stats"), QStringLiteral("--database"), database()});
    ASSERT_EQ(stats.exitCode, 0);
    for (const char* count : {"  Telemarketing (0303): 1\n", "  Gratuito (0800): 1\n", "  Fixo: 1\n",
                              "  Desconhecido: 1\n", "  Sem número: 1\n", "  Internacional: 1\n"})
        EXPECT_TRUE(stats.out.contains(count)) << count << stats.out.toStdString();

    const ToolRun json = run({QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("json"),
                              QStringLiteral("--number"), QStringLiteral("0303 123 4567"), QStringLiteral("--database"),
                              database()});
    ASSERT_EQ(json.exitCode, 0);
    const QJsonObject exported = QJsonDocument::fromJson(json.out.trimmed()).object();
    EXPECT_EQ(exported.value(QStringLiteral("number")).toString(), QStringLiteral("03031234567"));
    EXPECT_EQ(exported.value(QStringLiteral("e164")).toString(), QStringLiteral("+553031234567"));
    EXPECT_EQ(exported.value(QStringLiteral("national")).toString(), QStringLiteral("0303 123 4567"));
    EXPECT_EQ(exported.value(QStringLiteral("kind")).toString(), QStringLiteral("telemarketing"));
    EXPECT_EQ(exported.value(QStringLiteral("place")).toString(), QString());
}

TEST_F(HistoryTool, BlockAndAllowRulesFromTheCommandLineAndFromAFileThatIsTakenWholeOrNotAtAll)
{
    const auto history = [this](QStringList args) {
        args << QStringLiteral("--database") << database();
        return run(args);
    };
    const ToolRun added = history({QStringLiteral("block"), QStringLiteral("add"), QStringLiteral("0303*"),
                                   QStringLiteral("--motivo"), QStringLiteral("telemarketing"), QStringLiteral("--horario"),
                                   QStringLiteral("18:00-08:00"), QStringLiteral("--dias"), QStringLiteral("seg-sex")});
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    EXPECT_TRUE(added.out.contains("0303* 18:00-08:00 seg,ter,qua,qui,sex")) << added.out.toStdString();
    EXPECT_EQ(history({QStringLiteral("allow"), QStringLiteral("add"), QStringLiteral("+55 48 3222-1100")}).exitCode, 0);
    const ToolRun bad = history({QStringLiteral("block"), QStringLiteral("add"), QStringLiteral("0303*"),
                                 QStringLiteral("--horario"), QStringLiteral("18h")});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.err.contains(QStringLiteral("horário"))) << bad.err.toStdString();

    // The last caller of port 2.
    addCalls({call(2, QStringLiteral("1133224455"), {}, 0), call(1, QStringLiteral("2122223333"), {}, 1)});
    ASSERT_EQ(history({QStringLiteral("block"), QStringLiteral("add"), QStringLiteral("--ultima"),
                       QStringLiteral("--porta"), QStringLiteral("2")})
                  .exitCode,
              0);

    writeFile(QStringLiteral("regras.csv"), "tipo;valor;motivo;horario;dias\nbloquear;privado;;;\n"
                                            "permitir;0800*;gratuito\nbloquear;telemarketing\n");
    writeFile(QStringLiteral("ruim.csv"), "bloquear;indisponivel\nbloquear;abc\n");
    const ToolRun refused = history({QStringLiteral("block"), QStringLiteral("import"), file(QStringLiteral("ruim.csv"))});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("linha 2:"))) << refused.err.toStdString();
    const ToolRun imported =
        history({QStringLiteral("block"), QStringLiteral("import"), file(QStringLiteral("regras.csv"))});
    EXPECT_EQ(imported.exitCode, 0) << imported.err.toStdString();

    auto record = openRecord();
    QStringList blocks;
    for (const auto& rule : record->rules(bina::record::RuleList::Block))
        blocks += rule.text();
    EXPECT_EQ(blocks, (QStringList{QStringLiteral("0303* 18:00-08:00 seg,ter,qua,qui,sex"), QStringLiteral("(11) 3322-4455"),
                                   QStringLiteral("privado"), QStringLiteral("telemarketing")}));
    const auto allows = record->rules(bina::record::RuleList::Allow);
    ASSERT_EQ(allows.size(), 2u);
    EXPECT_EQ(allows[0].key, QStringLiteral("+554832221100"));
    EXPECT_EQ(allows[1].reason, QStringLiteral("gratuito"));

    const ToolRun listed = history({QStringLiteral("block"), QStringLiteral("list")});
    EXPECT_EQ(listed.out.count('\n'), 4) << listed.out.toStdString();
    EXPECT_TRUE(listed.out.contains("\t0303* 18:00-08:00 seg,ter,qua,qui,sex\ttelemarketing\n"))
        << listed.out.toStdString();
    EXPECT_EQ(history({QStringLiteral("allow"), QStringLiteral("remove"), QStringLiteral("0xx48 3222-1100")}).exitCode,
              0);
    EXPECT_EQ(history({QStringLiteral("allow"), QStringLiteral("remove"), QStringLiteral("0xx48 3222-1100")}).exitCode,
              1);
    const QString firstId = QString::number(record->rules(bina::record::RuleList::Block).front().id);
    EXPECT_EQ(history({QStringLiteral("block"), QStringLiteral("remove"), u'#' + firstId}).exitCode, 0);
    EXPECT_EQ(record->rules(bina::record::RuleList::Block).size(), 3u);
}

// --number names one number, not every number it is the end (or the start) of.
TEST_F(HistoryTool, NumberFindsThatNumberAloneNotThoseItIsPartOf)
{
    addCalls({call(1, QStringLiteral("1133224455"), {}, 0), call(2, QStringLiteral("33224455"), {}, 1),
              call(3, QStringLiteral("3322445566"), {}, 2), call(4, {}, {}, 3)});
    const struct {
        const char* number;
        const char* port;
    } cases[] = {{"33224455", "(Porta 2)"}, {"1133224455", "(Porta 1)"}, {"(11) 3322-4455", "(Porta 1)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        const ToolRun found = run({QStringLiteral("list"), QStringLiteral("--number"), QString::fromUtf8(c.number),
                                   QStringLiteral("--database"), database()});
        ASSERT_EQ(found.exitCode, 0) << found.err.toStdString();
        EXPECT_EQ(found.out.count('\n'), 1) << found.out.toStdString();
        EXPECT_TRUE(found.out.contains(c.port)) << found.out.toStdString();
    }
    // No digits at all names no number: refused, as contacts add refuses it.
    for (const QStringList& command : {QStringList{QStringLiteral("list")}, QStringList{QStringLiteral("stats")},
                                       QStringList{QStringLiteral("contacts"), QStringLiteral("add")}}) {
        SCOPED_TRACE(command.join(u' ').toStdString());
        QStringList args = command;
        if (command.size() == 2)
            args << QStringLiteral("abc") << QStringLiteral("Ninguém");
        else
            args << QStringLiteral("--number") << QStringLiteral("abc");
        const ToolRun refused = run(args + QStringList{QStringLiteral("--database"), database()});
        EXPECT_EQ(refused.exitCode, 2) << refused.out.toStdString();
        EXPECT_TRUE(refused.err.contains(QStringLiteral("número sem algarismos: \"abc\""))) << refused.err.toStdString();
        EXPECT_TRUE(refused.out.isEmpty()) << refused.out.toStdString();
    }
}

// Names and numbers from the record go through the board's showable-text rule: a bidi control
// in a contact's name cannot turn a line around, nor a zero-width one hide in it.
TEST_F(HistoryTool, ListsShowNoBidiOrInvisibleCharacterRaw)
{
    const QString hostile = QStringLiteral("Ana\u202Eoivil\u200B\u2066x\u2028y");
    addCalls({call(1, QStringLiteral("1133224455"), hostile)});
    ASSERT_TRUE(openRecord()->setContact(QStringLiteral("2133224455"), hostile));
    const ToolRun listed = run({QStringLiteral("list"), QStringLiteral("--database"), database()});
    const ToolRun contacts =
        run({QStringLiteral("contacts"), QStringLiteral("list"), QStringLiteral("--database"), database()});
    for (const ToolRun* r : {&listed, &contacts}) {
        ASSERT_EQ(r->exitCode, 0) << r->err.toStdString();
        const QString out = QString::fromUtf8(r->out);
        EXPECT_TRUE(out.contains(QStringLiteral("Ana"))) << r->out.toStdString();
        for (const char16_t raw : {u'\u202E', u'\u200B', u'\u2066', u'\u2028'})
            EXPECT_FALSE(out.contains(QChar(raw))) << std::hex << int(raw) << " " << r->out.toStdString();
        EXPECT_EQ(out.count(u'\n'), 1) << r->out.toStdString();
    }
}

TEST_F(HistoryTool, BlockingTheLastCallerTakesTheAreaCodeOfItsPortNotTheBoards)
{
    ASSERT_TRUE(QDir(dir_.path()).mkpath(QStringLiteral("bina")));
    writeFile(QStringLiteral("bina/softboard.ini"), "[board]\nddd=48\n");
    {
        auto record = openRecord();
        CallRow state = call(2, QStringLiteral("3222-1100"));
        state.endUtc = state.startUtc.addSecs(20);
        NewEvent end{CallRecord::newCall(), state, EventType::CallEnd, state.endUtc};
        end.area = bina::numbers::LocalArea{QStringLiteral("BR"), QStringLiteral("21")};  // the port's ddd=21
        ASSERT_TRUE(record->append({end}));
    }
    const ToolRun added = run({QStringLiteral("block"), QStringLiteral("add"), QStringLiteral("--ultima"),
                               QStringLiteral("--database"), database()});
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    const auto rules = openRecord()->rules(bina::record::RuleList::Block);
    ASSERT_EQ(rules.size(), 1u);
    EXPECT_EQ(rules[0].key, QStringLiteral("+552132221100"));
}

TEST_F(HistoryTool, BadUseAndUnusableRecordsExitWithTwo)
{
    addCalls({call(1, QStringLiteral("1"))});
    writeFile(QStringLiteral("notes.txt"), QByteArray(4096, 'x'));
    const struct {
        const char* what;
        QStringList args;
    } cases[] = {
        {"no command", {}},
        {"unknown command", {QStringLiteral("erase")}},
        {"format on list", {QStringLiteral("list"), QStringLiteral("--format"), QStringLiteral("csv")}},
        {"export without format", {QStringLiteral("export")}},
        {"bad date", {QStringLiteral("list"), QStringLiteral("--since"), QStringLiteral("ontem")}},
        {"bad port", {QStringLiteral("list"), QStringLiteral("--port"), QStringLiteral("0")}},
        {"empty line", {QStringLiteral("list"), QStringLiteral("--line"), QString()}},
        {"line and port",
         {QStringLiteral("list"), QStringLiteral("--line"), QStringLiteral("SIP-1"), QStringLiteral("--port"),
          QStringLiteral("2")}},
        {"missing record",
         {QStringLiteral("list"), QStringLiteral("--database"), QStringLiteral("/nonexistent/calls.sqlite")}},
        {"not a record", {QStringLiteral("list"), QStringLiteral("--database"), QString()}},
        {"missing import file",
         {QStringLiteral("contacts"), QStringLiteral("import"), QStringLiteral("/nonexistent.csv")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QStringList args = c.args;
        if (QString(c.what) == QLatin1String("not a record"))
            args.last() = file(QStringLiteral("notes.txt"));
        else if (!args.contains(QStringLiteral("--database")))
            args << QStringLiteral("--database") << database();
        const ToolRun r = run(args);
        EXPECT_EQ(r.exitCode, 2) << r.err.toStdString();
        EXPECT_TRUE(r.err.startsWith(QStringLiteral("bina-history: "))) << r.err.toStdString();
        EXPECT_EQ(r.err.count(u'\n'), r.err.contains(QStringLiteral("--help")) ? 2 : 1) << r.err.toStdString();
    }
    EXPECT_EQ(run({QStringLiteral("--help")}).exitCode, 0);
}

TEST_F(HistoryTool, WithoutDatabaseItReadsTheBoardsOwnRecord)
{
    QDir(dir_.path()).mkpath(QStringLiteral("bina"));
    writeFile(QStringLiteral("bina/softboard.ini"), "[record]\ndatabase=" + database().toUtf8() + "\n");
    addCalls({call(4, QStringLiteral("3333"))});
    const ToolRun listed = run({QStringLiteral("list")});
    ASSERT_EQ(listed.exitCode, 0) << listed.err.toStdString();
    EXPECT_TRUE(listed.out.contains("(Porta 4)")) << listed.out.toStdString();
    writeFile(QStringLiteral("bina/softboard.ini"), "[record]\ndatabase=none\n");
    EXPECT_EQ(run({QStringLiteral("list")}).exitCode, 2);
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
