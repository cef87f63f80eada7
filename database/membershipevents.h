#pragma once

// The classes of a membership transition as SQL over one row's columns, shared by the
// analytics and by the triggers that keep the per-slot counts. `row` is a column prefix
// ("NEW.", "OLD." or ""). Case-insensitive; a null reads as the empty text.
#define MEMBERSHIP_CUR(row) "lower(COALESCE(" row "current_status, ''))"
#define MEMBERSHIP_PREV(row) "lower(COALESCE(" row "previous_status, ''))"
#define MEMBERSHIP_LEFT(row) "(" MEMBERSHIP_CUR(row) " = 'left')"
#define MEMBERSHIP_KICKED(row) "(" MEMBERSHIP_CUR(row) " = 'kicked')"
#define MEMBERSHIP_REJOIN(row)                                                                                         \
    "(" MEMBERSHIP_PREV(row) " IN ('left', 'kicked') AND " MEMBERSHIP_CUR(row) " IN ('member', 'admin', 'creator'))"

// A group's transitions are also counted per 15-minute slot of Unix time (slot = the
// observation time divided by this, rounded down): every local midnight in use falls on a
// slot edge, so the counts of whole local days add up from slots.
#define MEMBERSHIP_SLOT_SECS 900
#define MEMBERSHIP_SLOT(row)                                                                                           \
    "((CAST(" row "observed_at AS INTEGER) - ((CAST(" row "observed_at AS INTEGER) % 900) + 900) "                     \
    "% 900) / 900)"
