#include "app/CServiceSysInfo.h"

int CServiceSysInfo::MacintoshVersion()
{
    // Not a Macintosh: no version the token table knows.
    return 0;
}
