// Until the senders are in place, the send queue's slots do nothing.

#include "campaignmanager.h"

// ---- the sequential pump ----

void CampaignManager::pumpQueue() {}
