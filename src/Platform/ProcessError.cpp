#include "Platform/ProcessError.h"

#include <cstring>

QString ProcessError::localizedDescription() const
{
    const QString reason = QString::fromLocal8Bit(std::strerror(code));
    return path.isEmpty() ? reason : path + QStringLiteral(": ") + reason;
}
