/*
 * Feeds one CTerminationRequest a sequence of signals, each with whether an update is running, and
 * checks each answer in turn. State carries from step to step within a sequence. When no update
 * runs, a signal ends the program at once. During an update the first SIGTERM or SIGHUP holds, a
 * later hang-up keeps holding, and a later SIGTERM or SIGINT ends at once.
 */
#include "app/TerminationRequest.h"

#include <csignal>
#include <gtest/gtest.h>

namespace
{

using EAnswer = CTerminationRequest::EAnswer;

struct CStep
{
    int Signal;
    bool Updating;
    EAnswer Answer;
};

struct CSequence
{
    const char* Name;
    std::vector<CStep> Steps;
};

class TerminationRequestTest : public testing::TestWithParam<CSequence>
{
};

TEST_P(TerminationRequestTest, AnswersEachSignalInTurn)
{
    // Each parameter gets a fresh request, so no state from one sequence reaches the next.
    CTerminationRequest request;
    for (const CStep& step : GetParam().Steps)
    {
        EXPECT_EQ(request.OnSignal(step.Signal, step.Updating), step.Answer) << "signal " << step.Signal;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, TerminationRequestTest,
    testing::Values(
        CSequence{"IdleEndsAtOnce", {{SIGTERM, false, EAnswer::EndNow}}},
        CSequence{"IdleHangUpEndsAtOnce", {{SIGHUP, false, EAnswer::EndNow}}},
        CSequence{"TermTwice", {{SIGTERM, true, EAnswer::Hold}, {SIGTERM, true, EAnswer::EndNow}}},
        CSequence{"HangUpsKeepHolding",
                  {{SIGHUP, true, EAnswer::Hold},
                   {SIGHUP, true, EAnswer::KeepHolding},
                   {SIGTERM, true, EAnswer::EndNow}}},
        CSequence{"TermAfterHangUp", {{SIGTERM, true, EAnswer::Hold}, {SIGHUP, true, EAnswer::KeepHolding}}},
        CSequence{"InterruptInsists", {{SIGHUP, true, EAnswer::Hold}, {SIGINT, true, EAnswer::EndNow}}},
        CSequence{"AfterTheUpdateEndsAtOnce",
                  {{SIGTERM, true, EAnswer::Hold}, {SIGHUP, false, EAnswer::EndNow}}}),
    [](const auto& info) { return std::string(info.param.Name); });

// The codes are 128 plus the signal number: SIGHUP (1) gives 129, SIGINT (2) gives 130 and SIGTERM
// (15) gives 143.
TEST(TerminationRequestExitCode, IsTheShellsConventionForASignal)
{
    EXPECT_EQ(CTerminationRequest::ExitCode(SIGHUP), 129);
    EXPECT_EQ(CTerminationRequest::ExitCode(SIGINT), 130);
    EXPECT_EQ(CTerminationRequest::ExitCode(SIGTERM), 143);
}

} // namespace
