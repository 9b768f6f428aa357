package com.vorntechnology.talvo.jniclient.api;

import com.vorntechnology.talvo.remote.ServerLogEvent;
import com.vorntechnology.talvo.remote.ServerModifyEvent;
import com.vorntechnology.talvo.remote.ServerNotifyEvent;

/** The natives of the native client (talvojni) that hand the service's events to the console's handler. */
public final class DatabaseListenerApi {
    private DatabaseListenerApi() {}

    public static native void performedLogEvent(long handler, ServerLogEvent event);

    public static native void performedNotifyEvent(long handler, ServerNotifyEvent event);

    public static native void performedModifyEvent(long handler, ServerModifyEvent event);

    public static native void performedPVDBLogEvent(long handler, ServerLogEvent event);

    public static native void performedPVDBNotifyEvent(long handler, ServerNotifyEvent event);
}
