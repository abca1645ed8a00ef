; Section 5: post-setup, run once the components are loaded.
