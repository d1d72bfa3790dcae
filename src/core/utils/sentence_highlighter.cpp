/*
 * Prepares example sentences for display. highlight cleans the text, then capitalises and
 * punctuates multi-word sentences through fixSentencePunctuation. It matches the word with the
 * expression from buildWordRegExp, or falls back to a plain substring search, and cuts the text
 * into plain and emphasised runs. buildWordRegExp widens the word into a list of forms from suffix
 * rules, the irregular-form table and the vowel and consonant tests.
 */
#include "utils/sentence_highlighter.h"

#include <QRegularExpressionMatchIterator>

#include <algorithm>
#include <array>

namespace {

// Runs of whitespace, and the escaped line breaks that badly exported data
// carries as the two characters backslash and n or r.
QString cleanSentence(const QString &sentence)
{
    // "\r\n" is replaced first, so a Windows line break turns into one space rather than two.
    QString s = sentence;
    s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    s.replace(QLatin1Char('\n'), QLatin1Char(' '));
    s.replace(QLatin1Char('\r'), QLatin1Char(' '));
    s.replace(QStringLiteral("\\n"), QStringLiteral(" "));
    s.replace(QStringLiteral("\\r"), QStringLiteral(" "));
    // Unicode whitespace, as the sentence data also carries no-break and
    // ideographic spaces.
    static const QRegularExpression whitespaceRun(QStringLiteral("\\s{2,}"),
                                                  QRegularExpression::UseUnicodePropertiesOption);
    // Only runs of two or more collapse; a lone no-break space stays as it is.
    s.replace(whitespaceRun, QStringLiteral(" "));
    return s.trimmed();
}

} // namespace

StyledText SentenceHighlighter::highlight(const QString &sentence, const QString &word)
{
    if (word.isEmpty() || sentence.isEmpty())
        return {StyledRun{sentence, false}};

    QString text = cleanSentence(sentence);
    // The capital and final stop are added only when the cleaned text holds an ASCII space, that
    // is, more than one word.
    if (text.contains(QLatin1Char(' '))) {
        const QChar first = text.front();
        if (first >= QLatin1Char('a') && first <= QLatin1Char('z'))
            text[0] = first.toUpper();
        text = fixSentencePunctuation(text);
    }
    if (!text.contains(QLatin1Char(' ')))
        return {StyledRun{text, false}};

    QRegularExpression expression = buildWordRegExp(word);
    // Take "run" in "rerunning": no form stands alone there, so the fallback emphasises the "run"
    // inside it, giving the runs "re", "run" and "ning".
    if (!expression.match(text).hasMatch()) {
        // No whole-word form: emphasise the word wherever it appears, even
        // inside a longer word.
        expression = QRegularExpression(QRegularExpression::escape(word),
                                        QRegularExpression::CaseInsensitiveOption);
    }

    StyledText runs;
    qsizetype position = 0;
    QRegularExpressionMatchIterator it = expression.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        // Empty matches are skipped, so no run is ever empty because of them.
        if (match.capturedLength() == 0)
            continue;
        if (match.capturedStart() > position)
            runs.append({text.mid(position, match.capturedStart() - position), false});
        runs.append({match.captured(), true});
        position = match.capturedEnd();
    }
    if (position < text.size())
        runs.append({text.mid(position), false});
    return runs;
}

QRegularExpression SentenceHighlighter::buildWordRegExp(const QString &word)
{
    const QString w = word.trimmed().toLower();
    // An expression that matches nothing in non-empty text.
    if (w.isEmpty())
        return QRegularExpression(QStringLiteral("$^"));

    QStringList forms{w};
    const auto add = [&forms](const QString &form) {
        if (!forms.contains(form))
            forms.append(form);
    };

    const auto listed = _irregularForms().constFind(w);
    if (listed != _irregularForms().constEnd()) {
        for (const QString &form : *listed)
            add(form);
    }
    add(w + QStringLiteral("s"));
    add(w + QStringLiteral("es"));
    const qsizetype n = w.size();
    // Only a consonant before the y counts: "study" adds "studies" and "studied", while "play"
    // adds neither.
    if (w.endsWith(QLatin1Char('y')) && n > 1 && !_isVowel(w.at(n - 2))) {
        const QString stem = w.left(n - 1);
        add(stem + QStringLiteral("ies"));
        add(stem + QStringLiteral("ied"));
    }
    add(w + QStringLiteral("ed"));
    // For example, "bake" adds "baked", "baker", "bakest" and "baking".
    if (w.endsWith(QLatin1Char('e'))) {
        add(w + QStringLiteral("d"));
        add(w + QStringLiteral("r"));
        add(w + QStringLiteral("st"));
        add(w.left(n - 1) + QStringLiteral("ing"));
    }
    add(w + QStringLiteral("ing"));
    // For example, "lie" adds "lying".
    if (w.endsWith(QStringLiteral("ie")) && n > 2)
        add(w.left(n - 2) + QStringLiteral("ying"));
    if (n > 2) {
        const QChar last = w.at(n - 1);
        // A consonant-vowel-consonant ending doubles its last letter, so "stop" adds "stopped",
        // "stopping", "stopper" and "stoppest". A final w, x or y never doubles, so "fix" gets
        // only the plain suffixes.
        if (_isConsonant(last) && _isVowel(w.at(n - 2)) && _isConsonant(w.at(n - 3)) &&
            last != QLatin1Char('w') && last != QLatin1Char('x') && last != QLatin1Char('y')) {
            const QString doubled = w + last;
            add(doubled + QStringLiteral("ed"));
            add(doubled + QStringLiteral("ing"));
            add(doubled + QStringLiteral("er"));
            add(doubled + QStringLiteral("est"));
        }
    }

    QStringList escaped;
    escaped.reserve(forms.size());
    for (const QString &form : forms)
        escaped.append(QRegularExpression::escape(form));
    // Longest first: where two forms could match from the same place, the longer one is tried
    // first and wins.
    std::stable_sort(escaped.begin(), escaped.end(),
                     [](const QString &a, const QString &b) { return a.size() > b.size(); });
    // PCRE's \b without Unicode properties is the ASCII word boundary the
    // forms are written for, so "résumé" still shows "sum" as a word.
    return QRegularExpression(QStringLiteral("\\b(?:") + escaped.join(QLatin1Char('|')) +
                                  QStringLiteral(")\\b"),
                              QRegularExpression::CaseInsensitiveOption);
}

bool SentenceHighlighter::_isVowel(QChar c)
{
    // Only a, e, i, o and u count; y is never a vowel here.
    return QStringLiteral("aeiou").contains(c.toLower());
}

bool SentenceHighlighter::_isConsonant(QChar c)
{
    const QChar l = c.toLower();
    // Letters outside a to z, such as "é", are neither vowel nor consonant.
    return l >= QLatin1Char('a') && l <= QLatin1Char('z') && !_isVowel(l);
}

QString SentenceHighlighter::fixSentencePunctuation(const QString &sentence)
{
    if (sentence.isEmpty())
        return sentence;
    QString t = sentence.trimmed();
    // Single-word text comes back trimmed only.
    if (t.isEmpty() || !t.contains(QLatin1Char(' ')))
        return t;

    static const QString trailingSeparators = QStringLiteral(",;:，；：");
    // Trailing separators are removed one at a time, along with the spaces between them, so "well
    // then ,;" becomes "well then".
    while (!t.isEmpty() && trailingSeparators.contains(t.back())) {
        t.chop(1);
        t = t.trimmed();
    }
    if (t.isEmpty())
        return t;

    static const std::array<QString, 21> finished = {
        QStringLiteral("."),   QStringLiteral("?"),    QStringLiteral("!"),
        QStringLiteral("..."), QStringLiteral("…"),    QStringLiteral(".\""),
        QStringLiteral("?\""), QStringLiteral("!\""),  QStringLiteral("...\""),
        QStringLiteral(".”"),  QStringLiteral("?”"),   QStringLiteral("！”"),
        QStringLiteral("……”"), QStringLiteral(".'"),   QStringLiteral("?'"),
        QStringLiteral("!'"),  QStringLiteral("...'"), QStringLiteral(".’"),
        QStringLiteral("?’"),  QStringLiteral("！’"),  QStringLiteral("……’"),
    };
    for (const QString &ending : finished) {
        if (t.endsWith(ending))
            return t;
    }

    static const QString closingQuotes = QStringLiteral("\"”'’");
    // A closing quote keeps its place after the added stop: he said "go" becomes he said "go.".
    // When the text inside the quote already ends in a stop, as in "go. ", it is returned
    // unchanged.
    if (closingQuotes.contains(t.back())) {
        const QChar q = t.back();
        const QString inner = t.left(t.size() - 1).trimmed();
        if (inner.isEmpty())
            return t;
        if (inner.endsWith(QLatin1Char('.')) || inner.endsWith(QLatin1Char('?')) ||
            inner.endsWith(QLatin1Char('!')))
            return t;
        return inner + QLatin1Char('.') + q;
    }
    // Anything else gets a full stop: "see you" becomes "see you.".
    return t + QLatin1Char('.');
}
