#pragma once

#include "model/CDataIconList.h"

#include <QList>

class CDataIcon;

// Lends icons that stay their owner's to a library that only reads them, as a writer of a whole
// file does. The library holds them while the loan lasts and gives them back, undeleted, when
// it ends.
class CDataIconLoan
{
public:
    explicit CDataIconLoan(QList<CDataIcon*> const& icons);
    CDataIconLoan(CDataIconLoan const&) = delete;
    CDataIconLoan& operator=(CDataIconLoan const&) = delete;
    ~CDataIconLoan();

    CDataIconList* library() { return &borrowed; }

private:
    CDataIconList borrowed;
};
