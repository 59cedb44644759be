/*
 * Validates a name field: the input with the suffix appended is Acceptable only when
 * CDataIcl::StoredText gives back exactly that text trimmed, and Invalid otherwise.
 */
#include "ui/CMyNameValidator.h"

#include "formats/CDataIcl.h"

CMyNameValidator::CMyNameValidator(QString suffix, QObject* parent)
    : QValidator(parent)
    , suffix(std::move(suffix))
{
}

QValidator::State CMyNameValidator::validate(QString& input, int&) const
{
    QString const name = input + suffix;
    return CDataIcl::StoredText(name) == name.trimmed() ? Acceptable : Invalid;
}
