#pragma once

#include <QValidator>

// Lets a name field take only what an icon library can store, so that no name changes behind
// the user's back when the library is saved. The suffix is text the program adds to the name
// (a number), which must fit as well.
class CMyNameValidator : public QValidator
{
    Q_OBJECT

public:
    explicit CMyNameValidator(QString suffix, QObject* parent = nullptr);

    State validate(QString& input, int& pos) const override;

private:
    QString suffix;
};
