/*
 * Puts the driver check's install question and its failure text through the console output, and
 * reads the answer from the console input; only a y or yes line counts as consent.
 */
#include "app/ConsoleInstallPrompt.h"

#include <algorithm>
#include <cctype>

bool CConsoleInstallPrompt::AskToInstall(std::string_view message)
{
    m_output.Question(std::string(message));
    const std::optional<std::string> answer = m_input.WaitLine();
    m_output.Answer(answer, m_input.IsTerminal());
    return answer && IsYes(*answer);
}

void CConsoleInstallPrompt::ReportInstallFailure(std::string_view text)
{
    // Using <= gives empty text one empty line and a text ending in a newline a last empty line:
    // "a\n" writes "a", then "".
    for (std::size_t start = 0; start <= text.size();)
    {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        m_output.Line(std::string(text.substr(start, end - start)));
        start = end + 1;
    }
}

bool IsYes(const std::string& answer)
{
    const auto first = answer.find_first_not_of(" \t");
    const auto last = answer.find_last_not_of(" \t");
    if (first == std::string::npos)
    {
        return false;
    }
    std::string word = answer.substr(first, last - first + 1);
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return word == "y" || word == "yes";
}
