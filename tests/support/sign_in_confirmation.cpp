/*
 * Posts the session id and nickname as compact JSON to the reference server's confirmation path,
 * in place of the learner's browser, and returns the reply unchecked.
 */
#include "support/sign_in_confirmation.h"

#include <QJsonDocument>
#include <QJsonObject>

ReferenceServer::Reply confirmSignIn(const ReferenceServer &server, const QString &sessionId,
                                     const QString &nickname)
{
    const QJsonObject body{{QStringLiteral("session_id"), sessionId},
                           {QStringLiteral("nickname"), nickname}};
    return server.post(QStringLiteral("/auth/confirm"),
                       QJsonDocument(body).toJson(QJsonDocument::Compact));
}
