package com.vorntechnology.talvo.jniclient;

/** The service's API exception, as the native client reads it. */
public class ApiException extends RuntimeException {
    private static final long serialVersionUID = 1L;
    private final int errorCode;
    private final String detailedMessage;

    public ApiException(int errorCode, String message, String detailedMessage) {
        super(message);
        this.errorCode = errorCode;
        this.detailedMessage = detailedMessage;
    }

    public int getErrorCode() {
        return errorCode;
    }

    public String getDetailedMessage() {
        return detailedMessage;
    }
}
