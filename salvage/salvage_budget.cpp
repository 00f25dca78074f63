/*
 * Derives the caps of one salvage from the input's size alone: each is size times a factor plus an
 * allowance, saturated at the int64 maximum. EntryOutputCap keeps any one entry below both half
 * the output left and its own ratio, and the Spend methods lower the counts but never below zero.
 */
#include "salvage/salvage_budget.h"

#include <algorithm>
#include <limits>

namespace salvage {

namespace {

std::int64_t scaled(std::int64_t size, std::int64_t factor, std::int64_t allowance)
{
    constexpr std::int64_t Most = std::numeric_limits<std::int64_t>::max();
    size = std::max<std::int64_t>(size, 0);
    if (factor <= 0)
        return allowance;
    // Tested before multiplying, so a huge size or factor yields the maximum instead of
    // overflowing.
    if (size > (Most - allowance) / factor)
        return Most;
    return size * factor + allowance;
}

} // namespace

SalvageBudget::SalvageBudget(std::int64_t inputSize, const Limits& limits)
    : m_outputLeft(scaled(inputSize, limits.outputFactor, limits.outputAllowance)),
      m_inflateLeft(scaled(inputSize, limits.inflateFactor, limits.inflateAllowance)),
      m_maxPlacedFiles(limits.maxPlacedFiles), m_entryRatio(limits.entryRatio),
      m_entryAllowance(limits.entryAllowance)
{
}

std::int64_t SalvageBudget::EntryOutputCap(std::int64_t span) const
{
    return std::min(m_outputLeft / 2, scaled(span, m_entryRatio, m_entryAllowance));
}

void SalvageBudget::SpendOutput(std::int64_t bytes)
{
    m_outputLeft -= std::clamp<std::int64_t>(bytes, 0, m_outputLeft);
}

void SalvageBudget::SpendInflate(std::int64_t bytes)
{
    m_inflateLeft -= std::clamp<std::int64_t>(bytes, 0, m_inflateLeft);
}

} // namespace salvage
