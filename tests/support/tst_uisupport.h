#pragma once

// Support for tests of widgets and dialogs: a settings store of the test's own, and a script of
// answers for the modal prompts the code under test opens.

#include "io/CServicePrompt.h"

#include <QList>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

// Points the native settings store at a fresh folder for the life of the object.
class IsolatedSettings
{
public:
    IsolatedSettings()
    {
        QSettings::setDefaultFormat(QSettings::NativeFormat);
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
        QSettings().clear();
    }

private:
    QTemporaryDir m_dir;
};

// Answers prompts in order from a list; records every request it answered. A prompt with no
// answer left fails the test and is answered as cancelled.
class PromptScript
{
public:
    using Step = std::function<CServicePrompt::Answer(CServicePrompt::Request const&)>;

    PromptScript()
    {
        CServicePrompt::SetResponder([this](CServicePrompt::Request const& request) {
            requests.append(request);
            if (m_steps.isEmpty()) {
                QTest::qFail(qPrintable("unexpected prompt: " + request.title + " / " + request.text),
                             __FILE__, __LINE__);
                return CServicePrompt::Answer();
            }
            return m_steps.takeFirst()(request);
        });
    }
    ~PromptScript() { CServicePrompt::SetResponder({}); }

    PromptScript& then(Step step)
    {
        m_steps.append(std::move(step));
        return *this;
    }
    PromptScript& button(QMessageBox::StandardButton button)
    {
        return then([button](CServicePrompt::Request const&) {
            CServicePrompt::Answer answer;
            answer.button = button;
            return answer;
        });
    }
    PromptScript& paths(QStringList paths, QString selectedFilter = QString())
    {
        return then([paths, selectedFilter](CServicePrompt::Request const&) {
            CServicePrompt::Answer answer;
            answer.paths = paths;
            answer.selectedFilter = selectedFilter;
            return answer;
        });
    }
    PromptScript& color(QColor color)
    {
        return then([color](CServicePrompt::Request const&) {
            CServicePrompt::Answer answer;
            answer.color = color;
            return answer;
        });
    }
    // Lets the test fill in the dialog's widgets, then answers with result.
    PromptScript& dialog(std::function<void(QDialog&)> fill, int result)
    {
        return then([fill, result](CServicePrompt::Request const& request) {
            if (request.dialog && fill)
                fill(*request.dialog);
            CServicePrompt::Answer answer;
            answer.result = result;
            return answer;
        });
    }

    int pending() const { return m_steps.size(); }

    QList<CServicePrompt::Request> requests;

private:
    QList<Step> m_steps;
};
