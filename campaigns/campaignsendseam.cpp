// Until the lanes are in place, the pool timer's slot does nothing.

#include "campaignmanager.h"

void CampaignManager::pumpConcurrentPool() {}
