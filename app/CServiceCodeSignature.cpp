#include "app/CServiceCodeSignature.h"

bool CServiceCodeSignature::IsTrusted(QString const&)
{
    // This platform has no code-signature check to ask, so no downloaded file is ever started.
    return false;
}
