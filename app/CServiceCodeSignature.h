#pragma once

#include <QString>

// The platform's code-signature check of an executable file.
class CServiceCodeSignature
{
public:
    // Whether the file carries a signature the platform trusts; nothing is trusted here.
    static bool IsTrusted(QString const& path);
};
