// The task library: tasks and task groups with their stored form, the run
// interface and its states, the run conditions between sub-tasks, the
// task-type registry, and the loader's settings, capture and script previews.
#pragma once

#include "tasks/taskcore/TaskRunI.h"
#include "tasks/taskcore/TaskA.h"
#include "tasks/taskcore/TaskList.h"
#include "tasks/taskcore/GroupTask.h"
#include "tasks/taskcore/Taskcore.h"
#include "tasks/taskcore/TaskLog.h"
#include "tasks/taskcore/TaskSettings.h"
#include "tasks/taskcore/TaskRun.h"
#include "tasks/taskcore/Tasks/TaskcoreUtils.h"
#include "tasks/taskcore/TYLD/TYLDTools.h"
#include "tasks/taskcore/TYLD/CORVLOADSettings.h"
#include "tasks/taskcore/TYLD/CORVLOADRedirectSTDOUT.h"
#include "tasks/taskcore/TYLD/TYLDPreview/TYLDEmulator.h"
#include "tasks/taskcore/TYLD/TYLDPreview/TYLDResultPreviewGridCtrl.h"
#include "tasks/taskcore/TYLD/TYLDPreview/TYLDResultPreviewListCtrl.h"
#include "tasks/taskcore/TYLD/TYLDPreview/TYLDResultPreviewDlg.h"
#include "tasks/taskcore/DescriptionTaskArr.h"
#include "tasks/taskcore/Setup/MultiItemEditUtils.h"
#include "tasks/taskcore/Setup/MainSetupDlg.h"
#include "tasks/taskcore/BasicPropertyDlg.h"
#include "tasks/taskcore/TYLD/CORVLOADSettingsDlg.h"
#include "tasks/taskcore/expression/expressionmgr.h"
#include "tasks/taskcore/expression/taskexpression.h"
#include "tasks/taskcore/expression/expressiongroupparser.h"
