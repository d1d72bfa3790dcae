#pragma once

#include "support/reference_server.h"

#include <QString>

// Confirms a pending QR sign-in on the reference server's confirmation page,
// as the learner would in the browser. The reply's status is 200 on success.
ReferenceServer::Reply confirmSignIn(const ReferenceServer &server, const QString &sessionId,
                                     const QString &nickname);
