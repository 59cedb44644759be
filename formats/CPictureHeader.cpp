#include "formats/CPictureHeader.h"

#include "model/CByteReader.h"

CPictureHeader::_Cost CPictureHeader::Examine(int, CByteReader const&)
{
    return _Cost();
}
