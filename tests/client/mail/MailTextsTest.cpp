// The approval and reminder mail texts and the reading of answers.

#include "MailTexts.h"

#include "db/Format.h"

#include <gtest/gtest.h>

using namespace mailtexts;

namespace {

// The column (from 1) where text starts in line, 0 when absent.
int columnOf(const QString& line, const QString& text)
{
    // A missing text gives index -1, which the + 1 turns into 0; a text at index 53 gives column
    // 54. The leftmost occurrence counts, so a text that stands twice in a line is measured at its
    // first place.
    return int(line.indexOf(text)) + 1;
}

// The layout, variants and replacement tests all build on these values, and each changes its own
// copy. A changed value here moves expectations in all three. The amounts are negative so that the
// sign takes part in the formatting.
InvoiceHead sampleHead()
{
    InvoiceHead h;
    h.systemNr = 4711;
    h.levNr = QStringLiteral("1001");
    h.levNamn = QStringLiteral("Åkes Järn AB");
    h.levFaktNr = QStringLiteral("F-2026-17");
    h.refNr = QStringLiteral("REF9");
    h.status = QStringLiteral("psReceived");
    h.kredit = QStringLiteral("N");
    h.belopp = -12345.5;
    h.moms = -2469.1;
    h.valutakurs = 1.001;
    h.valuta = QStringLiteral("SEK");
    h.datum = QDate(2026, 12, 1);
    h.dueDatum = QDate(2026, 12, 31);
    return h;
}

// Leaves body, coding, notes and approvers unset, so a test that adds none of them gets the
// sections' empty form. The GUIDs carry their braces, since the mail lines are compared with them
// as they stand.
ApprovalMailInput sampleInput()
{
    ApprovalMailInput in;
    in.head = sampleHead();
    in.companyGuid = QStringLiteral("{11111111-2222-3333-4444-555555555555}");
    in.messageGuid = QStringLiteral("{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");
    in.objekt1Name = QStringLiteral("KSTÄLLE");
    in.objekt2Name = QStringLiteral("Projekt");
    return in;
}

} // namespace

TEST(MailTexts, ApprovalLinesLayout)
{
    // The indexes below follow from the body: its two lines take 0 and 1, the dashes 2, the title
    // 3, the invoice head 4 to 8, the coding heading 9 and the coding rows 11 and 12. A line added
    // to the body here would shift all of them.
    ApprovalMailInput in = sampleInput();
    in.body = QStringLiteral("Hej,\r\nvar god godkänn.");
    // The first row has a value in each column, to measure the right edges. The second has an
    // amount below half an öre and no objects, to show what stays blank.
    in.coding = {{QStringLiteral("4010"), QStringLiteral("Material"), -1234.5, QStringLiteral("10"), QStringLiteral("P7")},
                 {QStringLiteral("2640"), QStringLiteral("Moms"), 0.004, QString(), QString()}};
    const QStringList lines = approvalMailLines(in);
    // Indexes up to 12 are read below, so a shorter list must stop the test here instead of
    // reading outside it.
    ASSERT_GE(lines.size(), 14);
    EXPECT_EQ(lines[0], QStringLiteral("Hej,"));
    EXPECT_EQ(lines[2], QString(120, QLatin1Char('-')));
    // The title is centred: 13 characters in a line of 120 leave 53 before it and 54 after, so it
    // starts in column 54.
    EXPECT_EQ(columnOf(lines[3], QStringLiteral("F A K T U R A")), 54);
    EXPECT_EQ(lines[3].size(), 120);
    EXPECT_EQ(columnOf(lines[4], QStringLiteral("Leverantör: 1001 Åkes Järn AB")), 1);
    EXPECT_EQ(columnOf(lines[4], QStringLiteral("Fakturadatum:  ") + db::dateToStr(in.head.datum)), 60);
    EXPECT_EQ(columnOf(lines[5], QStringLiteral("Förfallodatum: ")), 60);
    // The left half, columns 1 to 59, is empty on this line; the due date stands alone in the
    // right half.
    EXPECT_EQ(lines[5].left(59).trimmed(), QString());
    EXPECT_EQ(columnOf(lines[6], QStringLiteral("Löp Nr: 4711")), 60);
    EXPECT_EQ(lines[7].trimmed(), QString());
    // The rate rounds to 1.00: no currency code.
    EXPECT_TRUE(lines[8].startsWith(QStringLiteral("Belopp: ") + db::formatFloat(QStringLiteral(",0.00"), -12345.5) + QStringLiteral("     Moms: ")));
    EXPECT_EQ(columnOf(lines[8], QStringLiteral("Ref Nr: REF9")), 60);
    // The heading is right-aligned with its amounts: six letters from column 78 end in 83, the
    // same edge that the amount in the first coding row is checked against.
    EXPECT_EQ(columnOf(lines[9], QStringLiteral("Belopp")), 78);
    // Seven letters, so start + 6 is the last column. The object headings end in 94 and 111
    // whatever the length of the names, which come from the input.
    EXPECT_EQ(columnOf(lines[9], QStringLiteral("KSTÄLLE")) + 6, 94);
    EXPECT_EQ(columnOf(lines[9], QStringLiteral("Projekt")) + 6, 111);
    const QString first = db::formatFloat(QStringLiteral("##,####,##0.00"), -1234.5);
    // Start column + length - 1 gives the last column. Measuring the right edge keeps the check
    // independent of how many characters the number format produces.
    EXPECT_EQ(columnOf(lines[11], first) + first.size() - 1, 83);
    EXPECT_EQ(lines[11].mid(93, 1), QStringLiteral("0")); // "10" ends at 94
    // An amount that rounds to 0 is left out.
    EXPECT_EQ(lines[12].mid(60, 30).trimmed(), QString());
    // No notes, not psGodkand: the separator and the two GUIDs end the list.
    EXPECT_EQ(lines[lines.size() - 3], FixedLine(120, QLatin1Char('=')).at(47, QStringLiteral("ÄNDRA INGET UNDER STRECKET")).text());
    // The company GUID comes before the message GUID, each alone on its line. findGuids reads
    // answers that quote them in this order, so the order is part of the contract between sending
    // and reading.
    EXPECT_EQ(lines[lines.size() - 2], in.companyGuid);
    EXPECT_EQ(lines.last(), in.messageGuid);
    // The sample has neither a note on the head nor note rows, so the whole section is left out,
    // heading included.
    EXPECT_FALSE(lines.join(QLatin1Char('\n')).contains(QStringLiteral("Noteringar")));
}

TEST(MailTexts, ApprovalLinesVariants)
{
    ApprovalMailInput in = sampleInput();
    // A lower-case j selects the credit title, and the upper-case status below still counts as
    // psGodkand: both are compared without regard to case.
    in.head.kredit = QStringLiteral("j");
    // A rate that does not round to 1.00 brings the currency code into both the amount line and
    // the coding heading.
    in.head.valutakurs = 10.9;
    in.head.valuta = QStringLiteral("EUR");
    in.head.status = QStringLiteral("PSGODKAND");
    in.head.notis = QStringLiteral("Kontrollera priset");
    in.showRefNr = false;
    in.coding = {{QStringLiteral("4010"), QStringLiteral("Material"), 100, QString(), QString()}};
    in.notes = {{QStringLiteral("EVA"), QDate(2026, 11, 3), QStringLiteral("Fråga"), QStringLiteral("Rätt pris?")}};
    // The spaces around both values must be trimmed away: the expected line is ANNA-Anna Ek.
    in.level1 = {{QStringLiteral(" ANNA "), QStringLiteral(" Anna Ek ")}};
    const QStringList lines = approvalMailLines(in);
    // A blank body: no dashes before the title.
    EXPECT_EQ(columnOf(lines[0], QStringLiteral("K R E D I T F A K T U R A")), 48);
    // Without body and dashes the lines move up three places from the layout test: the amount line
    // is 5 instead of 8, the coding heading 6 instead of 9.
    EXPECT_TRUE(lines[5].startsWith(QStringLiteral("Belopp (EUR): ")));
    EXPECT_FALSE(lines[5].contains(QStringLiteral("Ref Nr")));
    const QString heading = QStringLiteral("Belopp (EUR)");
    // The longer heading keeps its right edge: 12 characters ending in column 83 start in column
    // 72.
    EXPECT_EQ(columnOf(lines[6], heading) + heading.size() - 1, 83);
    const QString all = lines.join(QLatin1Char('\n'));
    const qsizetype notes = lines.indexOf(FixedLine(120, QLatin1Char('-')).at(55, QStringLiteral("Noteringar")).text());
    // indexOf gives -1 when the heading is missing, and the line before it is read next, so both
    // -1 and 0 must stop the test.
    ASSERT_GT(notes, 0);
    EXPECT_EQ(lines[notes - 1], QStringLiteral(" "));
    EXPECT_EQ(lines[notes + 1], QStringLiteral(" *** N O T E R A ***"));
    EXPECT_TRUE(lines.contains(QStringLiteral("  EVA - 2026-11-03 ")));
    // The newline at the end of the searched text means that at least one more line follows the
    // approver.
    EXPECT_TRUE(all.contains(QStringLiteral("Godkänd av:\nANNA-Anna Ek\n")));
}

TEST(MailTexts, ReplaceFields)
{
    InvoiceHead h = sampleHead();
    struct Case {
        QString status;
        QString text;
        QString expected;
    };
    const QString d = db::dateToStr(h.datum);
    // A choice {@attest,A,B} becomes A when the status is psGodkand and B otherwise, here
    // attestera or godkänna. Names match in any case, as {Löpnr} and {@ATTEST,b,c} show. One or
    // three alternatives make it malformed. In the nested case the inner, complete choice becomes
    // x while the unclosed outer start stays.
    const Case cases[] = {
        {QStringLiteral("psReceived"), QStringLiteral("{LEVERANTÖRSNAMN} nr {löpnr}/{Löpnr} {fakturanr} {referensnr} {fakturadatum}"),
         QStringLiteral("Åkes Järn AB nr 4711/4711 F-2026-17 REF9 ") + d},
        {QStringLiteral("psReceived"), QStringLiteral("{attesttyp}: {@attest,attestera,godkänna} x"), QStringLiteral("Godkänd: godkänna x")},
        {QStringLiteral("psGodkand"), QStringLiteral("{attesttyp}: {@attest,attestera,godkänna} x"), QStringLiteral("Attest: attestera x")},
        // Malformed ones stay; the scan goes on after them and ends.
        {QStringLiteral("psGodkand"), QStringLiteral("{@attest,a} och {@ATTEST,b,c}"), QStringLiteral("{@attest,a} och b")},
        {QStringLiteral("psGodkand"), QStringLiteral("{@attest,a,b,c} {@attest"), QStringLiteral("{@attest,a,b,c} {@attest")},
        {QStringLiteral("psGodkand"), QStringLiteral("{@attest,{@attest,x,y}"), QStringLiteral("{@attest,x")},
    };
    for (const Case& c : cases) {
        // The status decides the choice, so it is set for each case; the other fields stay as in
        // the sample.
        h.status = c.status;
        EXPECT_EQ(replaceFields(c.text, h), c.expected) << c.text.toStdString();
    }
    // 10,000 characters in braces end.
    const QString huge = QStringLiteral("{@attest") + QString(10000, QLatin1Char(',')) + QLatin1Char('}');
    // So many commas make the choice malformed, so the text must come back unchanged.
    EXPECT_EQ(replaceFields(huge, h), huge);
}

TEST(MailTexts, HtmlEscapesBeforeSpaces)
{
    // Were spaces replaced first, the escaping would turn the & of each &nbsp; into &amp; and the
    // reader would see the code as text. Both spaces of a double space become &nbsp;, since HTML
    // would otherwise collapse them into one.
    EXPECT_EQ(htmlFromLines({QStringLiteral("<b>A&B</b> x  y")}),
              QStringLiteral("<body style='font-family:Courier'>\r\n&lt;b&gt;A&amp;B&lt;/b&gt;&nbsp;x&nbsp;&nbsp;y<BR>\r\n"));
}

TEST(MailTexts, ReminderTable)
{
    // The argument switches the currency column on; without it the heading has no Valuta.
    const QStringList head = reminderTableHead(true);
    ASSERT_EQ(head.size(), 3);
    EXPECT_EQ(columnOf(head[0], QStringLiteral("Faktura-")), 75);
    EXPECT_EQ(columnOf(head[0], QStringLiteral("Förfallo-")), 88);
    EXPECT_EQ(columnOf(head[1], QStringLiteral("Fakturanummer")), 50);
    EXPECT_EQ(columnOf(head[1], QStringLiteral("Valuta")), 103);
    // Five letters from column 121 end in 125, the full width of the table and of the dashes below
    // the heading.
    EXPECT_EQ(columnOf(head[1], QStringLiteral("Total")), 121);
    EXPECT_EQ(head[2], QString(125, QLatin1Char('-')));
    EXPECT_FALSE(reminderTableHead(false)[1].contains(QStringLiteral("Valuta")));

    // The invoice number has 24 characters, one more than the column shows. It is cut to its first
    // 20 and three dots, 23 in all.
    ReminderRow row{17, QStringLiteral("Leverantören"), QStringLiteral("123456789012345678901234"), QDate(2026, 1, 2),
                    QDate(2026, 2, 3), QStringLiteral("EUR"), -1234567.891};
    const QString line = reminderTableLine(row, true);
    EXPECT_EQ(line.size(), 125);
    EXPECT_EQ(columnOf(line, QStringLiteral("12345678901234567890...")), 50);
    EXPECT_EQ(columnOf(line, QStringLiteral("EUR")), 103);
    // The amount is right-aligned to the end of the line, under the last letter of Total.
    EXPECT_TRUE(line.endsWith(db::formatFloat(QStringLiteral("##,####,##0.00"), -1234567.891)));
    EXPECT_EQ(columnOf(line, db::dateToStr(row.dueDatum)), 88);
    // 0.004 would show as 0.00 and is left blank instead. With the currency column off as well,
    // nothing stands after column 100.
    row.belopp = 0.004;
    // Exactly 23 characters still fit and must come through without being cut.
    row.levFaktNr = QString(23, QLatin1Char('x'));
    const QString zero = reminderTableLine(row, false);
    EXPECT_EQ(zero.mid(100).trimmed(), QString());
    EXPECT_TRUE(zero.contains(QString(23, QLatin1Char('x'))));
}

TEST(MailTexts, RemoveTags)
{
    struct Case {
        QString prefix;
        QString text;
        QString expected;
    };
    // A tag goes from its prefix, matched in any case, through the next >. Text between tags and
    // the closing tag stay, so {g} survives. A prefix with no > after it stays too, as otherwise
    // the rest of the mail would vanish. The text <a hr<a href=x>ef=y>{g} first becomes <a
    // href=y>{g} and then {g}.
    const Case cases[] = {
        {QStringLiteral("<a href"), QStringLiteral("x<A HREF=\"u\">{g}</a>y"), QStringLiteral("x{g}</a>y")},
        {QStringLiteral("<https://"), QStringLiteral("{g}<https://safe.link/?u=1> och <https://a>"), QStringLiteral("{g} och ")},
        {QStringLiteral("<a href"), QStringLiteral("före <a href=\"utan slut"), QStringLiteral("före <a href=\"utan slut")},
        {QStringLiteral("<a href"), QStringLiteral("<a href>"), QString()},
        // A removal that joins the text around it into a new tag removes that one too.
        {QStringLiteral("<a href"), QStringLiteral("<a hr<a href=x>ef=y>{g}"), QStringLiteral("{g}")},
        {QStringLiteral("<a href"), QStringLiteral("<a <a href=1>href=2>{g}<a href=3>"), QStringLiteral("{g}")},
        {QStringLiteral("<a href"), QStringLiteral("<a hr<a href=x>ef"), QStringLiteral("<a href")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(removeTags(c.prefix, c.text), c.expected) << c.text.toStdString();
}

TEST(MailTexts, FindGuidsInAnswers)
{
    const QString company = QStringLiteral("{11111111-2222-3333-4444-555555555555}");
    const QString message = QStringLiteral("{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");
    const QString other = QStringLiteral("{99999999-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");
    struct Case {
        const char* what;
        QString body;
        bool company;
        QStringList messages;
        // Defaults to false, so a case names it when the size limit is what it tests.
        bool tooLarge = false;
    };
    // Message GUIDs count once the company's GUID is found; without it the list is empty. Line
    // quoting, &nbsp;, rewritten links and <wbr> inside a GUID must not hide one. Braces around
    // other text, or in the wrong order, give nothing. A body above kMaxAnswerChars is reported as
    // too large when it holds the company's GUID, and an equally large mail without it is simply
    // not ours.
    const Case cases[] = {
        {"plain quoted", QStringLiteral("Ok!\r\n\r\n> ===ÄNDRA===\r\n> ") + company + QStringLiteral("\r\n> ") + message + QStringLiteral("\r\n"),
         true, {message}},
        {"html only with nbsp", QStringLiteral("<div>Ok</div><blockquote>&nbsp;ÄNDRA&nbsp;INGET<BR>") + company + QStringLiteral("<BR>") + message
                                    + QStringLiteral("<BR></blockquote>"),
         true, {message}},
        {"link-rewritten", QStringLiteral("> <a href=\"https://x\">") + company + QStringLiteral("</a>\n> ") + message
                               + QStringLiteral("<https://safelinks.example/?url=x>\n"),
         true, {message}},
        {"wbr inside", QStringLiteral("{11111111-2222-<wbr>3333-4444-555555555555}\n{AAAAAAAA-<WBR>BBBB-CCCC-DDDD-EEEEEEEEEEEE}"), true, {message}},
        {"no company", QStringLiteral("Hej ") + message, false, {}},
        {"short guid", company + QStringLiteral("\n{kort}"), true, {}},
        {"brace order", company + QStringLiteral("\n} {") , true, {}},
        // Another approval mail quoted above the one answered: both, in order, each once.
        {"two mails quoted", QStringLiteral("Ok\n> ") + company + QStringLiteral("\n> ") + other + QStringLiteral("\n> > ") + company
                                 + QStringLiteral("\n> > ") + message + QStringLiteral("\n") + company + QStringLiteral("\n") + other,
         true, {other, message}},
        {"too large", QString(kMaxAnswerChars, QLatin1Char('x')) + company + QStringLiteral("\n") + message, true, {}, true},
        {"large stranger", QString(kMaxAnswerChars, QLatin1Char('x')) + message, false, {}},
    };
    for (const Case& c : cases) {
        const FoundGuids found = findGuids(c.body, company);
        EXPECT_EQ(found.companyFound, c.company) << c.what;
        EXPECT_EQ(found.messageGuids, c.messages) << c.what;
        EXPECT_EQ(found.tooLarge, c.tooLarge) << c.what;
    }
    QString many = company;
    // The counter is padded to the 12 digits of a GUID's last group, so 7 gives 000000000007. All
    // GUIDs differ; repeated ones would be merged and the limit never reached. Five more than the
    // limit are offered.
    for (int i = 0; i < kMaxQuotedGuids + 5; ++i)
        many += QStringLiteral("\n{AAAAAAAA-BBBB-CCCC-DDDD-%1}\n").arg(i, 12, 10, QLatin1Char('0')) + company;
    EXPECT_EQ(findGuids(many, company).messageGuids.size(), kMaxQuotedGuids) << "a mail cannot make the fetch look up any number of mails";
    // A plain part of nothing but white space counts as missing, and the HTML part is read
    // instead.
    EXPECT_EQ(answerBodyText(QStringLiteral("  \r\n"), QStringLiteral("<p>x</p>")), QStringLiteral("<p>x</p>"));
    // With no HTML part the plain text is shown, and the markup left in it is turned into text:
    // <br> becomes a line break, &nbsp; a space, and <WBR> disappears. When there is an HTML part,
    // as in the next check, that is shown unchanged.
    EXPECT_EQ(answerDisplayText(QStringLiteral("a<br>b&nbsp;c<WBR>d"), QString()), QStringLiteral("a\r\nb cd"));
    EXPECT_EQ(answerDisplayText(QStringLiteral("a"), QStringLiteral("<p>h</p>")), QStringLiteral("<p>h</p>"));
}
