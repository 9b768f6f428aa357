package com.vorntechnology.talvo.remote;

/** A modification: a child added (1), deleted (2) or changed (3) below the object the handle names. */
public class ServerModifyEvent {
    public static final int ADDED = 1;
    public static final int DELETED = 2;
    public static final int CHANGED = 3;
    private final int handle;
    private final int clientHandle;
    private final int childHandle;
    private final int action;

    public ServerModifyEvent(int handle, int clientHandle, int childHandle, int action) {
        this.handle = handle;
        this.clientHandle = clientHandle;
        this.childHandle = childHandle;
        this.action = action;
    }

    public int getHandle() {
        return handle;
    }

    public int getClientHandle() {
        return clientHandle;
    }

    public int getChildHandle() {
        return childHandle;
    }

    public int getAction() {
        return action;
    }
}
