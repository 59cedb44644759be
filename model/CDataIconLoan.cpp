/*
 * Holds borrowed icons without owning them. The destructor body empties the list before the
 * member's own destructor could delete them.
 */
#include "model/CDataIconLoan.h"

CDataIconLoan::CDataIconLoan(QList<CDataIcon*> const& icons)
    : borrowed(nullptr)
{
    borrowed.icons = icons;
}

CDataIconLoan::~CDataIconLoan()
{
    borrowed.TakeAll();
}
