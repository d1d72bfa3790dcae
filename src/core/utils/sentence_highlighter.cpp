#include "utils/sentence_highlighter.h"

#include <array>

QString SentenceHighlighter::fixSentencePunctuation(const QString &sentence)
{
    if (sentence.isEmpty())
        return sentence;
    QString t = sentence.trimmed();
    if (t.isEmpty() || !t.contains(QLatin1Char(' ')))
        return t;

    static const QString trailingSeparators = QStringLiteral(",;:，；：");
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
    return t + QLatin1Char('.');
}
