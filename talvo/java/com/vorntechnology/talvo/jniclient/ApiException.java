package com.vorntechnology.talvo.jniclient;

/** The service's refusal of an operation: a code and two texts, as the native client reads them. */
public class ApiException extends RuntimeException {
    private static final long serialVersionUID = 1L;

    /** Codes of this service. */
    public static final int LOGIN = 1;
    public static final int NOT_AVAILABLE = 2;
    public static final int NOT_FOUND = 3;
    public static final int PATH_NOT_ALLOWED = 4;
    public static final int INVALID = 5;
    public static final int FAILED = 6;
    public static final int NOT_CONNECTED = 7;

    private final int errorCode;
    private final String detailedMessage;

    public ApiException(int errorCode, String message, String detailedMessage) {
        super(message);
        this.errorCode = errorCode;
        this.detailedMessage = detailedMessage == null ? "" : detailedMessage;
    }

    public ApiException(int errorCode, String message) {
        this(errorCode, message, "");
    }

    public int getErrorCode() {
        return errorCode;
    }

    public String getDetailedMessage() {
        return detailedMessage;
    }
}
