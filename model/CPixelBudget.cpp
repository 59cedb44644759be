/*
 * Counts down one file's pixel allowance. Each Take costs an image's pixels plus ImageOverhead,
 * with a negative count taken as 0.
 */
#include "model/CPixelBudget.h"

CPixelBudget::CPixelBudget(std::int64_t fileBytes)
    : remaining(ForFile(fileBytes))
{
}

std::int64_t CPixelBudget::ForFile(std::int64_t fileBytes)
{
    // For example, a 1000-byte file gets 16777216 + 64000 = 16841216 pixels.
    return Floor + PerFileByte * (fileBytes > 0 ? fileBytes : 0);
}

bool CPixelBudget::Take(std::int64_t pixels)
{
    std::int64_t const cost = (pixels > 0 ? pixels : 0) + ImageOverhead;
    if (cost > remaining)
        return false;
    remaining -= cost;
    return true;
}
