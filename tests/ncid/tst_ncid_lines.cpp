/*
 * Checks, without sockets, the text that goes over the wire: how caller data is cleaned into
 * fields, how rows of the record become lines for clients or for another server, and how a
 * gateway's line is parsed and turned into a client line. Rows go in with a line label beside
 * them, and many of the results are compared byte for byte, so one changed separator or space
 * fails a test. LineReader, which cuts an incoming stream into lines, is checked on its own. The
 * tests share the time zone set before they start, since rows hold UTC.
 */
#include "ncid/caller_text.h"
#include "ncid/gateway_input.h"
#include "ncid/gateway_lines.h"
#include "ncid/line_reader.h"
#include "ncid/server_lines.h"

#include <QTimeZone>

#include <gtest/gtest.h>

using namespace bina::ncid;
namespace record = bina::record;

namespace {

// Every test here runs in São Paulo's time (UTC-3, no summer time): lines carry local time.
class LocalTime : public ::testing::Environment {
public:
    // GoogleTest calls this once, before the first test. Setting the variable alone may not be
    // enough for the C library, which can keep a zone it has already read until tzset() reads TZ
    // again.
    void SetUp() override
    {
        qputenv("TZ", "America/Sao_Paulo");
        tzset();
    }
};
// The variable is there for its initialiser, which registers the environment before main() can
// call RUN_ALL_TESTS(). GoogleTest takes ownership of the object and deletes it, so nothing here
// may.
const auto* const kLocalTime = ::testing::AddGlobalTestEnvironment(new LocalTime);

// The trailing Z in the text is what makes it UTC. Without it Qt reads local time, and toUTC()
// would move the value by three hours: 01:05 would become 04:05.
QDateTime utc(const char* text)
{
    return QDateTime::fromString(QString::fromLatin1(text), Qt::ISODate).toUTC();
}

// Port 2 is only a number in the row; the label printed after LINE is handed to the line functions
// separately, as "P2" or "Sala". Fields not set here keep the row's defaults until a test fills
// them.
record::EventRow event(record::EventType type, const char* time)
{
    record::EventRow e;
    e.type = type;
    e.port = 2;
    e.timeUtc = utc(time);
    return e;
}

struct HostileCase {
    const char* text;
    const char* field;
};

}  // namespace

// '*' parts the fields of a server line, while "..." and "+++" part and end those of a gateway
// line. A cleaned field has '-' for '*', at most two dots or pluses in a row, and a space for a
// control character.
TEST(NcidFieldText, SeparatorsAndLineBreaksNeverReachAField)
{
    // A run is cut as a whole: five dots leave two. CR and LF are replaced one by one, hence the
    // two spaces. The literal with \x01 is written in two pieces because a hex escape takes in
    // every hex digit that follows, and the c of ctl is one.
    const HostileCase cases[] = {
        {"ANA*SILVA", "ANA-SILVA"},
        {"A...B", "A..B"},
        {"A.....B", "A..B"},
        {"X+++Y", "X++Y"},
        {"X++++++", "X++"},
        {"LINHA1\r\nLINHA2", "LINHA1  LINHA2"},
        {"tab\there", "tab here"},
        {"nul\x01"
         "ctl",
         "nul ctl"},
        {"..*..", "..-.."},  // '*' breaks the run first
        {"José Ñandú", "José Ñandú"},
    };
    for (const HostileCase& c : cases)
        EXPECT_EQ(fieldText(QString::fromUtf8(c.text)), QString::fromUtf8(c.field)) << c.text;
    // U+2028 is a line separator and U+202E turns the reading direction around. Neither is an
    // ASCII control, so a check for codes below 32 would let both through.
    EXPECT_EQ(fieldText(QStringLiteral("a\u2028b\u202Ec")), QStringLiteral("a b c"));
    // The check needs kMaxFieldLength to stay at or below 500; with a higher limit the 500 letters
    // would come back uncut and the sizes would differ.
    EXPECT_EQ(fieldText(QString(500, QLatin1Char('N'))).size(), kMaxFieldLength);
    // A character outside the BMP is never cut in half.
    const QString emoji = QString(kMaxFieldLength - 1, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x98\x80");
    // The emoji takes two UTF-16 units, so the text is one unit over the limit. A plain cut at the
    // limit would keep the first half of the pair as the last unit.
    EXPECT_FALSE(fieldText(emoji).back().isHighSurrogate());
}

// A contact's name goes before the name the line sent. With no number the reason picks the word:
// "private" gives PRIVATE, "unavailable" gives OUT-OF-AREA, and no reason gives NO-NUMBER.
TEST(NcidFieldText, AbsentNumberAndNameHaveTheProtocolWords)
{
    // The first four strings go in and the last two are expected. In the last row a number and a
    // name made only of spaces count as absent, so clients don't get a blank field.
    struct Case {
        const char* number;
        const char* reason;
        const char* lineName;
        const char* contact;
        const char* nmbr;
        const char* name;
    } cases[] = {
        {"1133224455", "", "MARIA", "", "1133224455", "MARIA"},
        {"1133224455", "", "MARIA", "Dona Maria", "1133224455", "Dona Maria"},
        {"1133224455", "", "", "", "1133224455", "NO NAME"},
        {"", "", "", "", "NO-NUMBER", "NO NAME"},
        {"", "private", "", "", "PRIVATE", "NO NAME"},
        {"", "unavailable", "", "", "OUT-OF-AREA", "NO NAME"},
        {"  ", "", " ", "", "NO-NUMBER", "NO NAME"},
    };
    for (const Case& c : cases) {
        const CallerText text = callerText(QString::fromLatin1(c.number), QString::fromLatin1(c.reason),
                                           QString::fromLatin1(c.lineName), QString::fromLatin1(c.contact));
        EXPECT_EQ(text.number, QString::fromLatin1(c.nmbr)) << c.number << "/" << c.reason;
        EXPECT_EQ(text.name, QString::fromLatin1(c.name)) << c.lineName << "/" << c.contact;
    }
}

TEST(NcidServerLines, StartupAndLogEnds)
{
    // The flag only adds feature set 3 to the API line; the rest of the greeting stays the same.
    // The server tests see the 3 when clients have access to jobs.
    EXPECT_EQ(greetingLines(QStringLiteral("bina 1.2"), false),
              QByteArray("200 Server: bina 1.2\r\n210 API: 1.11 Feature Set 1 2 4\r\n"));
    EXPECT_EQ(greetingLines(QStringLiteral("bina 1.2"), true),
              QByteArray("200 Server: bina 1.2\r\n210 API: 1.11 Feature Set 1 2 3 4\r\n"));
    // One of these four lines closes the log part of the startup, even when no log line was sent,
    // and the 300 line follows it.
    EXPECT_EQ(logEndLine(LogState::Sent), "250 End of call log\r\n");
    EXPECT_EQ(logEndLine(LogState::NotSent), "251 Call log not sent\r\n");
    EXPECT_EQ(logEndLine(LogState::Empty), "252 Call log empty\r\n");
    EXPECT_EQ(logEndLine(LogState::NoLog), "253 No Call log\r\n");
    EXPECT_EQ(startupEndLine(), "300 End of connection startup\r\n");
}

TEST(NcidServerLines, EachEventTypeInLocalTime)
{
    record::EventRow caller = event(record::EventType::CallerId, "2026-03-07T01:05:09Z");  // 22:05:09 on the 6th here
    caller.number = QStringLiteral("1133224455");
    caller.lineName = QStringLiteral("MARIA");
    // DATE is month, day and year, and TIME has no seconds here, while CIDINFO lines carry them.
    // 01:05:09Z on 7 March is 22:05:09 the evening before, so the date must be converted along
    // with the hour.
    EXPECT_EQ(linesForEvent(caller, QStringLiteral("P2")),
              "CID: *DATE*03062026*TIME*2205*LINE*P2*NMBR*1133224455*MESG*NONE*NAME*MARIA*\r\n");

    record::EventRow ring = event(record::EventType::Ring, "2026-03-07T01:05:09Z");
    ring.rings = 3;
    EXPECT_EQ(linesForEvent(ring, QStringLiteral("Sala")), "CIDINFO: *LINE*Sala*RING*3*TIME*22:05:09*\r\n");
    // An answer goes out as ring count 0, so a positive RING is a count of rings and zero or less
    // is a state of the call.
    EXPECT_EQ(linesForEvent(event(record::EventType::Answer, "2026-03-07T01:05:10Z"), QStringLiteral("P2")),
              "CIDINFO: *LINE*P2*RING*0*TIME*22:05:10*\r\n");

    record::EventRow unanswered = event(record::EventType::CallEnd, "2026-03-07T01:06:00Z");
    // An unanswered call had no answer to send the 0, so its end sends two lines: 0 first, then
    // -1.
    EXPECT_EQ(linesForEvent(unanswered, QStringLiteral("P2")),
              "CIDINFO: *LINE*P2*RING*0*TIME*22:06:00*\r\nCIDINFO: *LINE*P2*RING*-1*TIME*22:06:00*\r\n");
    record::EventRow answered = unanswered;
    answered.answered = true;
    // Once answered, the 0 has already gone out with the Answer event, so the end sends -2 alone.
    EXPECT_EQ(linesForEvent(answered, QStringLiteral("P2")), "CIDINFO: *LINE*P2*RING*-2*TIME*22:06:00*\r\n");
    // HangUp gives no line of its own; the closing line comes from CallEnd, and a line here as
    // well would end the call twice for clients.
    EXPECT_TRUE(linesForEvent(event(record::EventType::HangUp, "2026-03-07T01:06:00Z"), QStringLiteral("P2")).isEmpty());

    // The log line is built from a CallRow and not from an event, but follows the same rules for
    // fields: with no number the reason gives PRIVATE, and with no name NO NAME stands in.
    record::CallRow past;
    past.port = 2;
    past.startUtc = utc("2025-12-31T23:59:00Z");
    past.reason = QStringLiteral("private");
    EXPECT_EQ(logLine(past, QStringLiteral("P2")),
              "CIDLOG: *DATE*12312025*TIME*2059*LINE*P2*NMBR*PRIVATE*MESG*NONE*NAME*NO NAME*\r\n");
}

// A client's message reaches the others as text, and its field pairs as fields, never as text.
TEST(NcidServerLines, AMessageKeepsItsTextAndItsFieldsApart)
{
    const QDateTime at = utc("2026-03-07T01:05:09Z");  // 22:05 on the 6th here
    // "###" splits the text from its pairs, which go out after "***" in a fixed order whatever
    // order they came in. DATE and TIME are the server's own, so the 2204 sent becomes 2205. A
    // missing pair gets "-", and MTYPE falls back to USER unless it is a known type such as SYS.
    struct Case {
        const char* name;
        const char* sent;
        const char* line;
    } cases[] = {
        {"plain text", "Comida pronta", "MSG: Comida pronta"},
        {"text with a separator", "sala*livre", "MSG: sala-livre"},
        {"with fields", "Oi ###DATE*03062026*TIME*2204*NAME*Ana*NMBR*-*LINE*Sala*MTYPE*USER*",
         "MSG: Oi ***DATE*03062026*TIME*2205*NAME*Ana*NMBR*-*LINE*Sala*MTYPE*USER*"},
        {"fields in another order, some missing", "Oi###*LINE*Sala*NAME*Ana+++x*",
         "MSG: Oi ***DATE*03062026*TIME*2205*NAME*Ana++x*NMBR*-*LINE*Sala*MTYPE*USER*"},
        {"an unknown type", "Oi###MTYPE*ALL*NAME*A...B*", "MSG: Oi ***DATE*03062026*TIME*2205*NAME*A..B*NMBR*-*LINE*-*MTYPE*USER*"},
        {"a known type", "Oi###MTYPE*SYS*", "MSG: Oi ***DATE*03062026*TIME*2205*NAME*-*NMBR*-*LINE*-*MTYPE*SYS*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(messageLine(QString::fromUtf8(c.sent), at).toStdString(), std::string(c.line) + "\r\n");
    }
}

// In the call log each stored call has the type its live line had.
TEST(NcidServerLines, ALoggedCallKeepsItsKind)
{
    // Port 0 is a gateway's call, and there the rule text holds the kind of line it came as. On a
    // real port the rule is text from a pattern, so "CALLBLK" on port 1 still gives HUPLOG; only
    // with port 0 does it give BLKLOG.
    struct Case {
        const char* name;
        int port;
        bool blocked;
        const char* rule;
        bool outgoing;
        const char* kind;
    } cases[] = {
        {"a call", 1, false, "", false, "CIDLOG"},
        {"hung up by a rule", 1, true, "0303*", false, "HUPLOG"},
        {"a port's rule that reads CALLBLK", 1, true, "CALLBLK", false, "HUPLOG"},
        {"a gateway's CALLHUP", 0, true, "CALLHUP", false, "HUPLOG"},
        {"a gateway's CALLBLK", 0, true, "CALLBLK", false, "BLKLOG"},
        {"a gateway's CALLOUT", 0, false, "", true, "OUTLOG"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        record::CallRow call;
        call.port = c.port;
        call.startUtc = utc("2025-12-31T23:59:00Z");
        call.number = QStringLiteral("1133224455");
        call.blocked = c.blocked;
        call.blockRule = QString::fromLatin1(c.rule);
        call.outgoing = c.outgoing;
        EXPECT_EQ(logLine(call, QStringLiteral("SIP1")),
                  QByteArray(c.kind) + ": *DATE*12312025*TIME*2059*LINE*SIP1*NMBR*1133224455*MESG*NONE*NAME*NO NAME*\r\n");
    }
}

// A number the record placed carries its facts (API 1.11), each only when known; one it could not
// place carries none.
TEST(NcidServerLines, APlacedNumberCarriesItsFormKindCountryAndPlace)
{
    record::EventRow caller = event(record::EventType::CallerId, "2026-03-07T12:00:00Z");
    caller.number = QStringLiteral("1133224455");
    caller.lineName = QStringLiteral("MARIA");
    caller.e164 = QStringLiteral("+551133224455");
    caller.national = QStringLiteral("(11) 3322-4455");
    caller.kind = bina::numbers::Kind::Fixed;
    caller.place = QStringLiteral("São Paulo - SP");
    // The extra pairs come after NAME, so the fields before them keep their places. The row has no
    // country set: CTRY changes with the E.164 number, BR for +55 here and PT for +351 below.
    EXPECT_EQ(linesForEvent(caller, QStringLiteral("P1")),
              QString::fromUtf8("CID: *DATE*03072026*TIME*0900*LINE*P1*NMBR*1133224455*MESG*NONE*NAME*MARIA*"
                                "FNMBR*(11) 3322-4455*NTYPE*FIXED*CTRY*BR*LOCA*São Paulo - SP*\r\n")
                  .toUtf8());
    caller.e164 = QStringLiteral("+351213456789");
    caller.national = QStringLiteral("+351 21 345 6789");
    caller.kind = bina::numbers::Kind::International;
    caller.place.clear();
    // With the place cleared there is no LOCA at all, not an empty one.
    EXPECT_TRUE(linesForEvent(caller, QStringLiteral("P1"))
                    .endsWith("*NAME*MARIA*FNMBR*+351 21 345 6789*NTYPE*INTERNATIONAL*CTRY*PT*\r\n"));
    caller.e164.clear();
    caller.kind = bina::numbers::Kind::Unknown;
    // The national form is still set from the step above, yet FNMBR is left out too: without an
    // E.164 number and a known kind none of the extra pairs goes out.
    EXPECT_TRUE(linesForEvent(caller, QStringLiteral("P1")).endsWith("*NAME*MARIA*\r\n"));
}

TEST(NcidServerLines, HostileCallerTextKeepsTheFieldLayout)
{
    record::EventRow caller = event(record::EventType::CallerId, "2026-03-07T12:00:00Z");
    caller.number = QStringLiteral("11*22\r\n33");
    caller.lineName = QStringLiteral("*NAME*EVIL*\r\nCID: *DATE*...+++");
    const QByteArray line = linesForEvent(caller, QStringLiteral("P*1"));
    ASSERT_TRUE(line.endsWith("\r\n"));
    // The closing CR and LF are cut off first, so a line break found in the rest can only have
    // come from the caller's text.
    const QByteArray body = line.chopped(2);
    EXPECT_FALSE(body.contains('\r') || body.contains('\n') || body.contains("...") || body.contains("+++"));
    const QList<QByteArray> fields = body.split('*');
    // Six name and value pairs make 12 parts, and the text before the first '*' and the empty part
    // after the last make 14. One '*' let through would shift the count. It must be an ASSERT, as
    // the indexes below reach 12.
    ASSERT_EQ(fields.size(), 14) << body.constData();
    EXPECT_EQ(fields[5], "LINE");
    EXPECT_EQ(fields[6], "P-1");
    EXPECT_EQ(fields[8], "11-22  33");
    EXPECT_EQ(fields[12], "-NAME-EVIL-  CID: -DATE-..++");
}

TEST(NcidGatewayLines, CallAndCallInfo)
{
    record::EventRow caller = event(record::EventType::CallerId, "2026-03-07T01:05:09Z");
    caller.number = QStringLiteral("1133224455");
    caller.lineName = QStringLiteral("MARIA");
    // DATE here is month, day, hour and minute with no year: 22:05 on 6 March gives 03062205.
    EXPECT_EQ(gatewayLineForEvent(caller, QStringLiteral("P2")),
              "CALL: ###DATE03062205...CALLIN...LINEP2...NMBR1133224455...NAMEMARIA+++\r\n");

    record::EventRow end = event(record::EventType::CallEnd, "2026-03-07T01:06:30Z");
    end.number = caller.number;
    end.lineName = caller.lineName;
    end.callStartUtc = utc("2026-03-07T01:05:01Z");
    // DATE is taken from the start of the call, not its end: the call ends at 22:06:30, and DATE
    // still says 2205, as in the CALL line sent for it. SCALL and ECALL carry both times with
    // seconds.
    EXPECT_EQ(gatewayLineForEvent(end, QStringLiteral("P2")),
              "CALLINFO: ###CANCEL...DATE03062205...SCALL03/06/2026 22:05:01...ECALL03/06/2026 22:06:30...CALLIN..."
              "LINEP2...NMBR1133224455...NAMEMARIA+++\r\n");
    // Only the answered flag changes, and with it CANCEL becomes BYE.
    end.answered = true;
    EXPECT_TRUE(gatewayLineForEvent(end, QStringLiteral("P2")).startsWith("CALLINFO: ###BYE...DATE03062205..."));

    // A call a rule turned away is the API's hang-up line, which ends it: its end sends nothing more.
    record::EventRow blocked = event(record::EventType::Blocked, "2026-03-07T01:05:10Z");
    blocked.number = caller.number;
    blocked.lineName = caller.lineName;
    blocked.blocked = true;
    blocked.rule = QStringLiteral("1133*");
    EXPECT_EQ(gatewayLineForEvent(blocked, QStringLiteral("P2")),
              "CALL: ###DATE03062205...CALLHUP...LINEP2...NMBR1133224455...NAMEMARIA+++\r\n");
    // answered goes back to false so that the blocked flag is the only difference from the end
    // that gave a CANCEL line above.
    end.blocked = true;
    end.answered = false;
    EXPECT_TRUE(gatewayLineForEvent(end, QStringLiteral("P2")).isEmpty());

    // Rings, answers and the end of a call without caller ID give the server nothing.
    EXPECT_TRUE(
        gatewayLineForEvent(event(record::EventType::Ring, "2026-03-07T01:05:09Z"), QStringLiteral("P2")).isEmpty());
    EXPECT_TRUE(
        gatewayLineForEvent(event(record::EventType::Answer, "2026-03-07T01:05:09Z"), QStringLiteral("P2")).isEmpty());
    EXPECT_TRUE(
        gatewayLineForEvent(event(record::EventType::CallEnd, "2026-03-07T01:05:09Z"), QStringLiteral("P2")).isEmpty());
    record::EventRow withheld = event(record::EventType::CallerId, "2026-03-07T01:05:09Z");
    withheld.reason = QStringLiteral("private");
    // A withheld number is still a call with caller ID: the reason gives the number field a word,
    // so the line goes out, unlike the bare end above.
    EXPECT_TRUE(gatewayLineForEvent(withheld, QStringLiteral("P2")).contains("...NMBRPRIVATE...NAMENO NAME+++"));
}

TEST(NcidGatewayLines, HostileTextCannotStartASeparatorEarly)
{
    record::EventRow caller = event(record::EventType::CallerId, "2026-03-07T12:00:00Z");
    // Two dots are allowed inside a field but not at its end: followed by the "..." separator they
    // would make five, and a reader would split two dots too soon. The same goes for a plus before
    // "+++".
    caller.number = QStringLiteral("12..");
    caller.lineName = QStringLiteral("EVIL+++\r\nCALL: ###...NAMEX+");
    const QByteArray line = gatewayLineForEvent(caller, QStringLiteral("P1..."));
    ASSERT_TRUE(line.endsWith("+++\r\n"));
    const QByteArray body = line.chopped(5);
    EXPECT_FALSE(body.contains('\r') || body.contains('\n') || body.contains("+++"));
    // QByteArray::split() takes a single character, so each separator is first turned into 0x1F, a
    // control character that a cleaned field cannot contain.
    const QList<QByteArray> fields = QByteArray(body).replace("...", "\x1f").split('\x1f');
    ASSERT_EQ(fields.size(), 5) << body.constData();
    EXPECT_EQ(fields[2], "LINEP1");
    EXPECT_EQ(fields[3], "NMBR12");
    EXPECT_EQ(fields[4], "NAMEEVIL++  CALL: ###..NAMEX");
}

TEST(NcidLineReader, SplitsAcrossChunksAndDropsOverlongLines)
{
    // The limit is 8 bytes a line, low enough for a ten-byte chunk to pass it before its line
    // break arrives.
    LineReader reader(8);
    EXPECT_EQ(reader.feed("MSG: a"), std::vector<QByteArray>{});
    EXPECT_EQ(reader.feed("b\r\nx\n"), (std::vector<QByteArray>{"MSG: ab", "x"}));
    EXPECT_EQ(reader.feed("0123456789"), std::vector<QByteArray>{});
    // "abcdef" would fit the limit by itself, but it is the rest of the line already dropped. The
    // reader has to remember that until the next line break, or the tail would come out as a line.
    EXPECT_EQ(reader.feed("abcdef\nok\r\n"), std::vector<QByteArray>{"ok"});
    EXPECT_EQ(reader.feed("\n"), std::vector<QByteArray>{""});
}

// What other gateways send, as clients get it: each kind of line, and lines that break the grammar
// give nothing.
TEST(NcidGatewayInput, EachGatewayLineBecomesItsClientLineAndMalformedOnesNothing)
{
    // A gateway's DATE has no year, so the parser is given the present time and the year comes
    // from it: 03071130 becomes 03072026 and 1130.
    const QDateTime now = utc("2026-03-07T15:00:00Z");
    // The gateway grammar allows '*' in a value, so the values are cleaned again for clients: A*B
    // becomes A-B. An empty LINE gives "-", and in the BYE row, where SCALL and ECALL are empty,
    // the time comes from DATE. Refused are a missing "###" or "+++", month 13, a date of seven
    // digits, an unknown call type, a missing NMBR, a CALLINFO without CANCEL or BYE, and a
    // server's own CID line.
    struct Case {
        const char* line;
        const char* expected;  // nullptr: refused
    } cases[] = {
        {"CALL: ###DATE03071130...CALLIN...LINESIP1...NMBR1133224455...NAMEMARIA+++",
         "CID: *DATE*03072026*TIME*1130*LINE*SIP1*NMBR*1133224455*MESG*NONE*NAME*MARIA*"},
        {"CALL: ###DATE03071130...CALLOUT...LINESIP1...NMBR190...NAME+++",
         "OUT: *DATE*03072026*TIME*1130*LINE*SIP1*NMBR*190*MESG*NONE*NAME*NO NAME*"},
        {"CALL: ###DATE03071130...CALLHUP...LINE...NMBR0303123...NAMEVENDAS+++",
         "HUP: *DATE*03072026*TIME*1130*LINE*-*NMBR*0303123*MESG*NONE*NAME*VENDAS*"},
        {"CALL: ###DATE03071130...CALLBLK...LINESIP1...NMBR...NAME+++",
         "BLK: *DATE*03072026*TIME*1130*LINE*SIP1*NMBR*NO-NUMBER*MESG*NONE*NAME*NO NAME*"},
        {"CALLINFO: ###CANCEL...DATE03071130...SCALL03/07/2026 11:30:00...ECALL03/07/2026 11:30:20...CALLIN"
         "...LINESIP1...NMBR1133224455...NAMEMARIA+++",
         "CIDINFO: *LINE*SIP1*RING*-1*TIME*11:30:00*"},
        {"CALLINFO: ###BYE...DATE03071130...SCALL...ECALL...CALLIN...LINESIP1...NMBR1133224455...NAMEMARIA+++",
         "CIDINFO: *LINE*SIP1*RING*-2*TIME*11:30:00*"},
        {"CALL: ###DATE03071130...CALLIN...LINEA*B...NMBR11*22...NAMEX*NAME*Y+++",
         "CID: *DATE*03072026*TIME*1130*LINE*A-B*NMBR*11-22*MESG*NONE*NAME*X-NAME-Y*"},
        {"CALL: ###DATE03071130...CALLIN...LINESIP1...NMBR1133224455...NAMEMARIA", nullptr},
        {"CALL: ###DATE13071130...CALLIN...LINESIP1...NMBR1133224455...NAMEMARIA+++", nullptr},
        {"CALL: ###DATE0307113...CALLIN...LINESIP1...NMBR1133224455...NAMEMARIA+++", nullptr},
        {"CALL: ###DATE03071130...CALLSIDEWAYS...LINESIP1...NMBR1133224455...NAMEMARIA+++", nullptr},
        {"CALL: ###DATE03071130...CALLIN...LINESIP1...NAMEMARIA+++", nullptr},
        {"CALL: DATE03071130...CALLIN...LINESIP1...NMBR1...NAMEMARIA+++", nullptr},
        {"CALLINFO: ###DATE03071130...CALLIN...LINESIP1...NMBR1...NAMEMARIA+++", nullptr},
        {"CID: *DATE*03072026*TIME*1130*LINE*SIP1*NMBR*1*MESG*NONE*NAME*X*", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const auto call = parseGatewayLine(QByteArray(c.line), now);
        if (!c.expected) {
            EXPECT_FALSE(call.has_value());
            continue;
        }
        // This has to stop the test, since reading an empty optional below would be undefined.
        ASSERT_TRUE(call.has_value());
        EXPECT_EQ(clientLinesFor(*call), QByteArray(c.expected) + "\r\n");
    }
}

// A call turned away by a rule: HUP with the caller's fields and the -4 ring code, and its end
// adds nothing.
TEST(NcidServerLines, ABlockedCallIsAHupLineAndEndsThere)
{
    record::EventRow blocked = event(record::EventType::Blocked, "2026-03-07T12:00:00Z");
    blocked.number = QStringLiteral("03031234567");
    blocked.lineName = QStringLiteral("OFERTA");
    blocked.blocked = true;
    EXPECT_EQ(linesForEvent(blocked, QStringLiteral("P1")),
              "HUP: *DATE*03072026*TIME*0900*LINE*P1*NMBR*03031234567*MESG*NONE*NAME*OFERTA*\r\n"
              "CIDINFO: *LINE*P1*RING*-4*TIME*09:00:00*\r\n");
    record::EventRow end = event(record::EventType::CallEnd, "2026-03-07T12:00:02Z");
    // An answered end would give the -2 line; with blocked set as well nothing may go out, because
    // the -4 has already ended the call.
    end.answered = true;
    end.blocked = true;
    EXPECT_TRUE(linesForEvent(end, QStringLiteral("P1")).isEmpty());
}
