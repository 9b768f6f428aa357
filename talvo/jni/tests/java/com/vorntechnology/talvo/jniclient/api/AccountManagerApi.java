package com.vorntechnology.talvo.jniclient.api;

/** A sub-interface the root hands out. */
public class AccountManagerApi {}
