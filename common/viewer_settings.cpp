/*
 * Defines the viewer's one shared settings record, zeroed until start-up fills it.
 */
#include "common/viewer_settings.h"

ViewerSettings Settings = {};
