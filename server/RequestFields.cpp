/*
 * Takes values out of a request's JSON body and checks them, throwing an ApiError for what it
 * refuses. Text and Integer build on Field, and TimeField on Text, so a missing or null field is
 * refused before its type is looked at. AttemptIdOf looks its field up itself because there
 * absence is allowed.
 */
#include "RequestFields.h"

#include <climits>
#include <openssl/crypto.h>

namespace examserver::fields {

QString Now()
{
    return QDateTime::currentDateTime().toString(kTimeFormat);
}

// The result refers into body, so it must not be used after body is changed or destroyed.
const json& Field(const json& body, const char* name)
{
    if (!body.is_object())
        throw ApiError(400, "请求体必须是 JSON 对象");
    const auto it = body.find(name);
    if (it == body.end() || it->is_null())
        throw ApiError(400, std::string("缺少字段 ") + name);
    return *it;
}

QString Text(const json& body, const char* name, int maxLength, bool allowEmpty)
{
    const json& v = Field(body, name);
    if (!v.is_string())
        throw ApiError(400, std::string("字段 ") + name + " 必须是文本");
    const QString s = QString::fromStdString(v.get<std::string>());
    if (s.size() > maxLength)
        throw ApiError(400, std::string("字段 ") + name + " 过长");
    if (!allowEmpty && s.isEmpty())
        throw ApiError(400, std::string("字段 ") + name + " 不能为空");
    return s;
}

int Integer(const json& body, const char* name)
{
    const json& v = Field(body, name);
    if (!v.is_number_integer())
        throw ApiError(400, std::string("字段 ") + name + " 必须是整数");
    // Read wide first, so that 2147483648 is refused below instead of being narrowed to a negative
    // int.
    const auto n = v.get<long long>();
    if (n < INT_MIN || n > INT_MAX)
        throw ApiError(400, std::string("字段 ") + name + " 超出范围");
    return static_cast<int>(n);
}

QDateTime TimeField(const json& body, const char* name)
{
    const QString s = Text(body, name, 19);
    const QDateTime t = QDateTime::fromString(s, kTimeFormat);
    // Writing the parsed time out again and comparing accepts only the exact spelling of
    // kTimeFormat.
    if (!t.isValid() || t.toString(kTimeFormat) != s)
        throw ApiError(400, std::string("字段 ") + name + " 必须是 YYYY-MM-DD hh:mm:ss 格式的时间");
    return t;
}

QString AttemptIdOf(const json& body)
{
    const auto it = body.find("attemptId");
    if (it == body.end() || it->is_null())
        return {};
    if (!it->is_string())
        throw ApiError(400, "字段 attemptId 必须是文本");
    const QString id = QString::fromStdString(it->get<std::string>());
    // A field that is present but empty is refused; only a missing or null one counts as no id.
    if (id.isEmpty() || id.size() > ExamService::kMaxAttemptIdLength)
        throw ApiError(400, "字段 attemptId 的长度必须在 1 到 64 之间");
    // isLetterOrNumber accepts letters of every script, so the bound of 128 is what limits the id
    // to ASCII.
    for (const QChar c : id)
        if (!(c.unicode() < 128 && (c.isLetterOrNumber() || c == u'-' || c == u'_')))
            throw ApiError(400, "字段 attemptId 只能含字母、数字、- 和 _");
    return id;
}

void CheckTypedLength(const QString& article, const QString& typed)
{
    if (typed.size() > ExamService::kTypedFactor * article.size() + ExamService::kTypedMargin)
        throw ApiError(413, "输入文本远长于文章，不予评分");
}

bool SameSecret(const QByteArray& a, const QByteArray& b)
{
    // CRYPTO_memcmp takes one length for both buffers, so the sizes must agree before it runs.
    return a.size() == b.size() && CRYPTO_memcmp(a.constData(), b.constData(), static_cast<size_t>(a.size())) == 0;
}

} // namespace examserver::fields
