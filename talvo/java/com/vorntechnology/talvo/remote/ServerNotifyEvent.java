package com.vorntechnology.talvo.remote;

/** A notification: an instance started (1) or stopped (2), of the object the handle names. */
public class ServerNotifyEvent {
    public static final int STARTED = 1;
    public static final int STOPPED = 2;
    private final int handle;
    private final int clientHandle;
    private final int eventType;

    public ServerNotifyEvent(int handle, int clientHandle, int eventType) {
        this.handle = handle;
        this.clientHandle = clientHandle;
        this.eventType = eventType;
    }

    public int getHandle() {
        return handle;
    }

    public int getClientHandle() {
        return clientHandle;
    }

    public int getEventType() {
        return eventType;
    }
}
