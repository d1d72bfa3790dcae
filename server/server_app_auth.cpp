/*
 * Serves the browser-confirmed sign-in. The app creates a session and shows its auth_url; the
 * learner opens the confirmation page, which carries the session's form token, and posts a
 * nickname and password. confirmSession checks where the post came from, the fields, the session
 * state and the form token, then confirmAccount creates or checks the account, and the session
 * records its user. The app's next status poll receives an access token and a refresh token;
 * refresh exchanges a refresh token for a new access token. Sessions, the store and the throttle
 * are shared by all requests.
 */
#include "server_app.h"

#include "json_tools.h"
#include "password_hash.h"

namespace {

using nlohmann::json;

constexpr std::size_t kMaxNicknameBytes = 64;
constexpr std::size_t kMinPasswordCharacters = 6;
constexpr std::size_t kMaxPasswordBytes = 256;

// Session ids must be 1 to 64 lowercase hex digits before they reach the session table or the
// page.
bool isHexId(const std::string &text)
{
    if (text.empty() || text.size() > 64)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

// Escapes both quote kinds as well, so a value is safe inside a double- or single-quoted
// attribute.
std::string htmlEscape(const std::string &text)
{
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Well-formed UTF-8 without control characters.
bool isCleanUtf8(const std::string &text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // The lead byte gives the sequence length: 0xC3 has top bits 110 and starts a 2-byte
        // sequence; a stray continuation byte or 0xF8 and above gives 0 and is rejected.
        std::size_t length = c < 0x80           ? 1
                             : (c >> 5) == 0x6  ? 2
                             : (c >> 4) == 0xe  ? 3
                             : (c >> 3) == 0x1e ? 4
                                                : 0;
        if (length == 0 || i + length > text.size())
            return false;
        if (length == 1 && (c < 0x20 || c == 0x7f))
            return false;
        // Keeps the payload bits of the lead byte: for 0xC3 followed by 0xA9, code = 0x03, then
        // (0x03 << 6) | 0x29 = 0xE9.
        std::uint32_t code = length == 1 ? c : c & (0x7f >> length);
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3f);
        }
        const std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
        // Rejects overlong forms (C0 80 decodes to 0, below 0x80), values above U+10FFFF and
        // UTF-16 surrogates.
        if (code < minimum[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += length;
    }
    return true;
}

// Counts the bytes that are not continuation bytes: "密码12" is 8 bytes but 4 characters, too short
// for a password.
std::size_t characterCount(const std::string &utf8)
{
    std::size_t count = 0;
    for (const char c : utf8)
        count += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
    return count;
}

// Strips only spaces and tabs; text made only of them becomes empty.
std::string trimmed(const std::string &text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// The placeholders @SESSION@ and @TOKEN@ are replaced once each by confirmPage.
const char kConfirmPage[] = R"html(<!DOCTYPE html>
<html lang="zh-CN">
<head><meta charset="utf-8"><title>岚川词记 · 登录确认</title>
<style>
body { font-family: sans-serif; max-width: 28em; margin: 4em auto; padding: 0 1em; }
input, button { font-size: 1.1em; padding: .4em; }
#result { margin-top: 1em; }
</style></head>
<body>
<h1>登录确认</h1>
<p>这是本地参考服务器的登录页，代替扫码登录。输入昵称和密码并确认后，回到应用即可完成登录。</p>
<p>新昵称会用这里输入的密码创建账号；之后用这个昵称登录都需要同一个密码。</p>
<form id="confirm" method="post" action="/auth/confirm">
<input type="hidden" name="session_id" value="@SESSION@">
<input type="hidden" name="form_token" value="@TOKEN@">
<p><label>昵称 <input name="nickname" maxlength="32" autocomplete="username" required autofocus></label></p>
<p><label>密码 <input name="password" type="password" minlength="6" autocomplete="current-password" required></label></p>
<button type="submit">确认登录</button>
</form>
<p id="result"></p>
<script>
document.getElementById('confirm').addEventListener('submit', async (event) => {
  event.preventDefault();
  const form = new FormData(event.target);
  const reply = await fetch('/auth/confirm', {method: 'POST', body: new URLSearchParams(form)});
  const body = await reply.json().catch(() => ({}));
  document.getElementById('result').textContent =
      reply.ok ? '已确认，请回到应用。' : '确认失败：' + (body.message || reply.status);
});
</script>
</body>
</html>
)html";

const char kExpiredPage[] = R"html(<!DOCTYPE html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>岚川词记 · 登录确认</title></head>
<body><h1>二维码已失效</h1><p>请回到应用刷新二维码后重试。</p></body></html>
)html";

} // namespace

void ServerApp::installAuthRoutes()
{
    // Each handler is wrapped by guarded, so an HttpError thrown below becomes a JSON reply with
    // its status.
    m_http.Post("/api/auth/wechat/pc-session",
                guarded([this](auto &req, auto &res) { createSession(req, res); }));
    m_http.Get("/api/auth/wechat/pc-session/status",
               guarded([this](auto &req, auto &res) { sessionStatus(req, res); }));
    m_http.Get("/auth/confirm", guarded([this](auto &req, auto &res) { confirmPage(req, res); }));
    m_http.Post("/auth/confirm",
                guarded([this](auto &req, auto &res) { confirmSession(req, res); }));
    m_http.Post("/api/auth/refresh",
                guarded([this](auto &req, auto &res) { refreshToken(req, res); }));
}

void ServerApp::createSession(const httplib::Request &, httplib::Response &res)
{
    const std::string id = m_sessions.create();
    reply(
        res, 200,
        json{{"session_id", id}, {"auth_url", publicBaseUrl() + "/auth/confirm?session_id=" + id}});
}

void ServerApp::sessionStatus(const httplib::Request &req, httplib::Response &res)
{
    if (!req.has_param("session_id"))
        throw HttpError(400, "session_id is required");
    const SignInSessions::Status status = m_sessions.poll(req.get_param_value("session_id"));
    switch (status.kind) {
    case SignInSessions::Status::Pending:
        reply(res, 200, json{{"status", "pending"}});
        return;
    case SignInSessions::Status::Expired:
        reply(res, 200, json{{"status", "expired"}});
        return;
    case SignInSessions::Status::Success:
        break;
    }
    // A confirmed session whose user has since vanished or been deleted is reported as expired, so
    // no tokens are issued for it.
    const auto user = m_store.user(status.userId);
    if (!user || user->deleted) {
        reply(res, 200, json{{"status", "expired"}});
        return;
    }
    const TokenPair tokens = m_auth.issue(status.userId);
    reply(res, 200,
          json{{"status", "success"},
               {"token", tokens.accessToken},
               {"refresh_token", tokens.refreshToken},
               {"nickname", user->nickname}});
}

void ServerApp::confirmPage(const httplib::Request &req, httplib::Response &res)
{
    const std::string id = req.get_param_value("session_id");
    res.status = 200;
    // The page holds the form token: no cache keeps it, no other site frames the page,
    // and the session id in its address goes to no other site as a referrer.
    res.set_header("Cache-Control", "no-store");
    res.set_header("X-Frame-Options", "DENY");
    res.set_header("Content-Security-Policy", "frame-ancestors 'none'");
    res.set_header("Referrer-Policy", "no-referrer");
    // An id that is not hex, or a session without a form token, gets the expiry page; checking the
    // id first also keeps a "@TOKEN@" inside it from reaching the second replacement.
    const std::string token = isHexId(id) ? m_sessions.formToken(id) : std::string();
    if (token.empty()) {
        res.set_content(kExpiredPage, "text/html; charset=utf-8");
        return;
    }
    std::string page = kConfirmPage;
    page.replace(page.find("@SESSION@"), 9, htmlEscape(id));
    page.replace(page.find("@TOKEN@"), 7, htmlEscape(token));
    res.set_content(page, "text/html; charset=utf-8");
}

void ServerApp::confirmSession(const httplib::Request &req, httplib::Response &res)
{
    // A page of another site may post here from the learner's browser; browsers say where a
    // post comes from, and only this server's own page may confirm.
    const std::string origin = req.get_header_value("Origin");
    const std::string fetchSite = req.get_header_value("Sec-Fetch-Site");
    // A missing Origin or Sec-Fetch-Site passes; "none" marks a request the user started directly.
    if ((!origin.empty() && origin != HostCheck::originOf(req.get_header_value("Host"))) ||
        (!fetchSite.empty() && fetchSite != "same-origin" && fetchSite != "none"))
        throw HttpError(403, "confirmations from other sites are refused");

    std::string sessionId;
    std::string formToken;
    std::string nickname;
    std::string password;
    const std::string type = req.get_header_value("Content-Type");
    // A body that starts with "{" is read as JSON even when its type says otherwise; everything
    // else goes through the form parameters.
    if (type.find("application/json") != std::string::npos ||
        (!req.body.empty() && req.body.front() == '{')) {
        const json body = JsonTools::parseObject(req.body);
        sessionId = JsonTools::requiredText(body, "session_id");
        formToken = JsonTools::requiredText(body, "form_token");
        nickname = JsonTools::requiredText(body, "nickname");
        password = JsonTools::requiredText(body, "password");
    } else {
        // Form fields (the library parses url-encoded bodies into the parameters).
        for (const char *field : {"session_id", "form_token", "nickname", "password"}) {
            if (!req.has_param(field))
                throw HttpError(400, std::string("\"") + field + "\" is required");
        }
        sessionId = req.get_param_value("session_id");
        formToken = req.get_param_value("form_token");
        nickname = req.get_param_value("nickname");
        password = req.get_param_value("password");
    }
    // Only the nickname is trimmed; spaces around a password are part of it.
    nickname = trimmed(nickname);
    if (nickname.empty() || nickname.size() > kMaxNicknameBytes || !isCleanUtf8(nickname))
        throw HttpError(400, "the nickname must be 1 to 64 bytes of printable text");
    if (characterCount(password) < kMinPasswordCharacters || password.size() > kMaxPasswordBytes ||
        !isCleanUtf8(password))
        throw HttpError(400, "the password must be 6 to 256 bytes of printable text");
    // Checked before the account is looked up, so that stray posts create no users and cost
    // no password hashing.
    const SignInSessions::State state =
        isHexId(sessionId) ? m_sessions.state(sessionId) : SignInSessions::State::Unknown;
    // An id that is not hex is treated as an unknown session, so it is never looked up.
    if (state == SignInSessions::State::Unknown)
        throw HttpError(404, "unknown or expired session");
    if (state == SignInSessions::State::Confirmed)
        throw HttpError(409, "session already confirmed");
    if (!m_sessions.formTokenMatches(sessionId, formToken))
        throw HttpError(403, "the form does not belong to this session; reload the page");

    // Runs only after the state and form token checks, so a post for a bad session neither creates
    // an account nor hashes a password.
    const std::int64_t userId = confirmAccount(nickname, password);
    // Another request may have confirmed the session, or it may have expired, between the state
    // check and this call.
    switch (m_sessions.confirm(sessionId, userId)) {
    case SignInSessions::ConfirmResult::Confirmed:
        reply(res, 200, json{{"ok", true}});
        return;
    case SignInSessions::ConfirmResult::AlreadyConfirmed:
        throw HttpError(409, "session already confirmed");
    case SignInSessions::ConfirmResult::Unknown:
        break;
    }
    throw HttpError(404, "unknown or expired session");
}

std::int64_t ServerApp::confirmAccount(const std::string &nickname, const std::string &password)
{
    std::optional<ServerStore::Account> account = m_store.account(nickname);
    if (!account || account->passwordHash.empty()) {
        // The first confirmation of a nickname chooses its password. The hash is made
        // outside the store's lock; another confirmation may have chosen one meanwhile.
        const std::string hash = PasswordHash::make(password);
        // The store returns the account as it stands; if another confirmation chose the password
        // first, its hash differs from ours and the password is verified below.
        account = m_store.claimAccount(nickname, hash);
        if (account->passwordHash == hash)
            return account->userId;
    }
    // A locked account is refused before verifying, so guesses during the lock neither cost
    // hashing nor extend the lock.
    if (m_throttle.locked(account->userId))
        throw HttpError(429, "too many wrong passwords for this nickname; try again later");
    if (!PasswordHash::verify(password, account->passwordHash)) {
        m_throttle.failed(account->userId);
        throw HttpError(403, "wrong password for this nickname");
    }
    m_throttle.succeeded(account->userId);
    return account->userId;
}

void ServerApp::refreshToken(const httplib::Request &req, httplib::Response &res)
{
    // refresh reads the Authorization header and throws when it is not accepted, so countRefresh
    // counts only successful refreshes.
    const std::string access = m_auth.refresh(req.get_header_value("Authorization"));
    m_controls.countRefresh();
    reply(res, 200, json{{"access_token", access}});
}
