// Travel in a run's time on the page: the live run's travel source, which makes past
// refreshes again in travel workers (copies of the run in the program's own module,
// in workers of their own), and the travel worker's side of the same module.
#pragma once

#include <memory>
#include <string>

#include "common/host/travel/remade_run.h"
#include "common/host/travel/travel_source.h"

namespace host {

// The page's travel source for a run of `origin`, started when travel is first used.
std::unique_ptr<travel::TravelSource> StartWebTravel(const travel::RunOrigin& origin,
                                                     std::string& error);

// Whether this module was started as a travel worker, and that worker's run.
bool WebTravelCopy();
int RunTravelCopy(travel::ProgramEntry program);

}  // namespace host
