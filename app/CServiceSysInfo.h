#pragma once

// The operating system's version number as the update check's platform token reads it.
class CServiceSysInfo
{
public:
    // The Macintosh version enumeration value; 0, an unknown version, on any other system.
    static int MacintoshVersion();
};
