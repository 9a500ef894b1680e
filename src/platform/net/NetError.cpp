/*
 * Passes the text to std::runtime_error as UTF-8 and keeps the QString for message().
 */
#include "NetError.h"

namespace net {

NetError::NetError(Kind kind, const QString& message, int curlCode, int httpStatus)
    : std::runtime_error(message.toStdString())
    , m_kind(kind)
    , m_message(message)
    , m_curlCode(curlCode)
    , m_httpStatus(httpStatus)
{
}

} // namespace net
