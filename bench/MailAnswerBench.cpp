// What "Hämta" does with one fetched mail before any database work: reading the message, its
// body and display texts, and looking for the two GUIDs. The mail is an HTML mail of 10 MB with
// 100,000 links, as a stranger may send it again and again: with no company GUID (kept in the
// mailbox and read on every fetch), and with the company GUID after the links (refused as too
// large for an answer).
// Goal: each well under a second in a release build. The link-tag removal that recognition runs
// on an answer is measured on the same 10 MB text, to show it stays one pass.
#include "MailTexts.h"

#include "mail/MailEngineAccess.h"

#include <benchmark/benchmark.h>

#include <QString>

namespace {

const QString kCompany = QStringLiteral("{11111111-2222-3333-4444-555555555555}");
const QString kMessage = QStringLiteral("{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}");

// 100,000 links of about 100 bytes each, as an HTML mail carries them.
QString links()
{
    static const QString text = [] {
        QString t;
        t.reserve(10 * 1000 * 1000);
        for (int i = 0; i < 100000; ++i)
            t += QStringLiteral("<a href=\"https://leverantor.example/faktura/%1?ref=abcdefghijklmnopqrst\">Faktura %1</a><br>\n")
                     .arg(i, 8, 10, QLatin1Char('0'));
        return t;
    }();
    return text;
}

QByteArray mailOf(const QString& html)
{
    mail::Message m;
    m.from = {{QString(), QStringLiteral("okand@example.com")}};
    m.to = {{QString(), QStringLiteral("ekonomi@norvika.test")}};
    m.subject = QStringLiteral("SV: Faktura");
    m.htmlText = html;
    QByteArray raw;
    if (!mail::mailEngine().build(m, raw))
        return {};
    return raw;
}

// One fetched mail as the fetch reads it, up to the verdict's input.
void recognise(benchmark::State& state, const QByteArray& raw)
{
    state.counters["MB"] = double(raw.size()) / (1024.0 * 1024.0);
    for (auto _ : state) {
        mail::Message answer;
        if (!mail::mailEngine().parse(raw, answer)) {
            state.SkipWithError("the mail could not be read");
            return;
        }
        const QString body = mailtexts::answerBodyText(answer.plainText, answer.htmlText);
        const QString display = mailtexts::answerDisplayText(body, answer.htmlText);
        const mailtexts::FoundGuids found = mailtexts::findGuids(body, kCompany);
        benchmark::DoNotOptimize(display);
        benchmark::DoNotOptimize(found);
    }
}

void BM_StrangersMailOfLinks(benchmark::State& state)
{
    static const QByteArray raw = mailOf(links());
    recognise(state, raw);
}
BENCHMARK(BM_StrangersMailOfLinks)->Unit(benchmark::kMillisecond);

void BM_LinksWithTheCompanyGuid(benchmark::State& state)
{
    static const QByteArray raw = mailOf(links() + kCompany + QStringLiteral("<br>\n") + kMessage + QStringLiteral("<br>\n"));
    recognise(state, raw);
}
BENCHMARK(BM_LinksWithTheCompanyGuid)->Unit(benchmark::kMillisecond);

void BM_RemoveLinkTags10MB(benchmark::State& state)
{
    const QString text = links();
    state.counters["MB"] = double(text.size()) / (1024.0 * 1024.0);
    for (auto _ : state) {
        const QString clean = mailtexts::removeTags(QStringLiteral("<https://"), mailtexts::removeTags(QStringLiteral("<a href"), text));
        benchmark::DoNotOptimize(clean);
    }
}
BENCHMARK(BM_RemoveLinkTags10MB)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
