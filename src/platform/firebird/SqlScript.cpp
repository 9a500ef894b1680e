/*
 * Cuts a script into trimmed statements in one pass over its characters, buffering text until the
 * terminator in force turns up outside quotes and comments. A finished buffer is a terminator
 * change, a client directive to drop, or a statement for the result.
 */
#include "SqlScript.h"

#include <QRegularExpression>

namespace fb {

namespace {

// The pattern is anchored at both ends, so a longer statement that just begins with one of these
// words is kept.
bool isClientDirective(const QString& statement)
{
    static const QRegularExpression directive(
        QStringLiteral(R"(^(COMMIT(\s+WORK)?|SET\s+SQL\s+DIALECT\s+\d+|SET\s+NAMES\s+\w+|SET\s+AUTODDL\s+\w+)$)"),
        QRegularExpression::CaseInsensitiveOption);
    return directive.match(statement).hasMatch();
}

} // namespace

QStringList splitScript(const QString& script)
{
    static const QRegularExpression setTerm(QStringLiteral(R"(^SET\s+TERM\s+(\S+)\s*$)"),
                                            QRegularExpression::CaseInsensitiveOption);
    QStringList statements;
    QString terminator = QStringLiteral(";");
    QString current;
    const qsizetype n = script.size();
    qsizetype i = 0;

    auto finishStatement = [&]() {
        const QString statement = current.trimmed();
        current.clear();
        if (statement.isEmpty())
            return;
        // "SET TERM ^ ;" arrives here as "SET TERM ^", cut at the semicolon. From then on "^" ends
        // statements and the semicolons of a procedure body are plain text.
        if (auto m = setTerm.match(statement); m.hasMatch()) {
            terminator = m.captured(1);
            return;
        }
        if (!isClientDirective(statement))
            statements << statement;
    };

    while (i < n) {
        const QChar c = script[i];
        if (c == u'-' && i + 1 < n && script[i + 1] == u'-') {
            while (i < n && script[i] != u'\n')
                ++i;
            continue;
        }
        if (c == u'/' && i + 1 < n && script[i + 1] == u'*') {
            const qsizetype end = script.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? n : end + 2;
            current += u' ';
            continue;
        }
        if (c == u'\'' || c == u'"') {
            // Quoted text: a doubled quote is an escaped quote and stays inside.
            current += c;
            ++i;
            while (i < n) {
                current += script[i];
                if (script[i] == c) {
                    if (i + 1 < n && script[i + 1] == c) {
                        current += script[i + 1];
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                ++i;
            }
            continue;
        }
        if (script.mid(i, terminator.size()) == terminator) {
            finishStatement();
            i += terminator.size();
            continue;
        }
        // SET TERM itself ends with the terminator in force, which the generic rule handles;
        // nothing else to do here.
        current += c;
        ++i;
    }
    // The last statement may lack a terminator; an empty rest is dropped.
    finishStatement();
    return statements;
}

} // namespace fb
